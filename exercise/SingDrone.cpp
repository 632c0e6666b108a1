// The drone "Bourdon" of the singing window.
#include "exercise/SingDrone.h"

#include "exercise/AnswerHistory.h"
#include "exercise/TuningWords.h"
#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/ShortMessage.h"
#include "sound/midi/Umidi.h"

#include <cmath>

namespace exercise {

// Octave 3 and degree 9 give 12 * 5 + 9 = 69, the MIDI key of the standard A; the default octave 2
// gives 57. The double remainder keeps a negative degree within 0..11, so -1 becomes 11 in the
// same octave.
int DroneKey(const DroneSettings& s) { return 12 * (s.octave + 2) + ((s.degree % 12) + 12) % 12; }

double DroneTonicHz(const DroneSettings& s, const Tuning& tuning) { return tuning.keyHz(DroneKey(s)); }

NearestInterval NearestToTonic(double tonicHz, double heardHz, const Tuning& tuning)
{
    NearestInterval n;
    double cents = 1200.0 * std::log2(heardHz / tonicHz);
    // Rounding down folds notes below the tonic upwards: 165 Hz against 220 Hz is -498 cents and
    // becomes 702, a fifth.
    cents -= 1200.0 * std::floor(cents / 1200.0);
    double best = 1e9;
    // Twelve is included because the folded value stays below 1200: a note at 1190 is 10 cents
    // from the octave but 1190 from the unison.
    for (int s = 0; s <= 12; ++s) {
        const double pure = RatioCents(PureRatio(s));
        const double tempered = 1200.0 * std::log2(tuning.upperHz(tonicHz, s) / tonicHz);
        const double distance = std::min(std::fabs(cents - pure), std::fabs(cents - tempered));
        if (distance < best) {
            best = distance;
            n.semitones = s;
            n.pureCents = pure;
            n.temperedCents = tempered;
        }
    }
    n.cents = cents;
    n.text = IntervalName(14, n.semitones) + QStringLiteral(" : ")
             + ComparisonText(n.semitones, cents, n.pureCents, n.temperedCents);
    return n;
}

void Drone::start(const DroneSettings& settings, const Tuning& tuning)
{
    // The old notes are stopped by their stored frequencies, so this must precede the new values.
    stop();
    m_tonicHz = DroneTonicHz(settings, tuning);
    m_midi.ProgramChange(sound::kReferenceChannel, static_cast<std::uint8_t>(settings.program));
    sound::StartFrequency(m_midi, sound::kReferenceChannel, m_tonicHz);
    if (settings.withFifth) {
        // A drone's fifth is pure: it does not beat against the tonic.
        m_fifthHz = m_tonicHz * 1.5;
        m_midi.ProgramChange(sound::kFirstChordChannel, static_cast<std::uint8_t>(settings.program));
        sound::StartFrequency(m_midi, sound::kFirstChordChannel, m_fifthHz);
    }
}

void Drone::stop()
{
    // Zero marks a voice that is not sounding, so repeated calls, including the destructor's, send
    // nothing.
    if (m_tonicHz > 0) {
        sound::StopFrequency(m_midi, sound::kReferenceChannel, m_tonicHz);
        m_midi.AllNotesOff(sound::kReferenceChannel);
        m_midi.PitchBend(sound::kReferenceChannel, 0, 64);
    }
    if (m_fifthHz > 0) {
        sound::StopFrequency(m_midi, sound::kFirstChordChannel, m_fifthHz);
        m_midi.AllNotesOff(sound::kFirstChordChannel);
        m_midi.PitchBend(sound::kFirstChordChannel, 0, 64);
    }
    m_tonicHz = m_fifthHz = 0;
}

} // namespace exercise
