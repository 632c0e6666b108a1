// The first steady pitch of a note: aubio's YIN tracks it hop by hop, our phase meter reads it finely.
#include "listen/SteadyPitch.h"

#include "listen/Aubio.h"
#include "listen/InputBreaks.h"
#include "listen/MaskedNote.h"
#include "listen/NoteReading.h"
#include "listen/ReferenceNotches.h"
#include "listen/VibratoCycles.h"
#include "sound/synth/PitchMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace listen {

namespace {

// While no note is held, the tracker reads one hop in this many, and the ones between only next
// to a hop with a pitch: a steady stretch needs every hop of it voiced, so a hop left unread lies
// between two without a pitch, and every stretch it could belong to has one of them already.
constexpr std::size_t kSparseStride = 2;
// Readings about an octave off the note's centre are the tracker's octave slips, not the note
// leaving: they are folded back.
constexpr double kOctaveSlipCents = 100.0;
// A break in the sound shorter than this before a steady note is found is part of the same try.
constexpr int kQuietResetMs = 300;
// A vibrato is averaged over whole cycles only when it is this wide, peak to peak.
constexpr double kVibratoCents = 12.0;
// A note starts where the level rises this far above the quietest of the last kFloorMs: a room's
// noise or a reference leaking in does not start one, the note rising out of them does.
constexpr double kOnsetRiseDb = 9.0;
constexpr int kFloorMs = 100;
// A note has ended when its level falls this far under its loudest: an instrument's release
// or a voice's fading keeps the pitch, but the player has stopped.
constexpr double kReleaseDropDb = 10.0;
// A vibrato this wide, peak to peak, is the player's: its centre is read over whole cycles with
// every instant counting the same. A narrower wobble is the sound's own (a sample's beating or
// drift), read as the ear hears it, loud parts counting more.
constexpr double kSungVibratoCents = 30.0;
// Within a note, the tracker loses its confidence now and then (a breathy or beating sound): this
// long without a reading, the level holding, the note goes on.
constexpr int kUnvoicedMs = 120;
// The level of each hop is read over this much sound before its end.
constexpr int kLevelMs = 25;
// A note read this close to a whole multiple of the reference's pitch had every partial inside
// a notch: the notches' steep phase near their centres, and the ring of the note's attack in
// them, move such a reading by up to 3 cents (measured: none past 16 cents; the notch's width).
constexpr double kMaskedCents = 20.0;
// A note never found steady whose tracker readings lay this close to a whole multiple of the
// reference held (its vibrato swinging it through the notches) is said hidden in it too.
constexpr double kMaskedHeardCents = 50.0;
// With a reference sounding along, what it gives alone is the quietest of this long before
// (MaskWatch).
constexpr int kReferenceFloorMs = 1000;
// The longest smoothing of a partial's phase that readNote uses, in samples: the reach of its windows.
constexpr double kWidestSmoothing = 4096.0;
// A vibrato wider than steadyCents (trained voices swing by up to +-100 cents) is found steady over
// this long, when it swings this far at most, peak to peak, at a singer's rate.
constexpr int kWideVibratoMs = 560;
constexpr double kWideVibratoCents = 250.0;
constexpr double kSlowestVibratoHz = 3.5;
constexpr double kFastestVibratoHz = 9.0;
// With a wide vibrato, readings this far beyond its half swing end the note.
constexpr double kBeyondSwingCents = 40.0;
// A wandering note is read back into its skipped attack while its readings stay this far beyond
// half their spread.
constexpr double kWanderMarginCents = 3.0;
// A tone under the tracker's reach is looked for over this much sound; steady within this spread,
// its partial holding two fifths of the sound's energy at least (4 dB under the whole).
constexpr int kLowToneMs = 500;
constexpr double kLowToneSpreadCents = 20.0;
constexpr double kLowToneShareDb = 4.0;
// A note within this of the range judged is judged; further out it is said too low or too high.
constexpr double kRangeMarginCents = 50.0;

double toCents(double hz) { return 1200.0 * std::log2(hz / 440.0); }
double toHz(double cents) { return 440.0 * std::exp2(cents / 1200.0); }

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct HopReading {
    double cents = 0.0; ///< relative to A 440
    double levelDbfs = -120.0;
    bool loud = false;
    bool voiced = false;
    bool broken = false; ///< a break in the input lies in this hop
    bool read = true; ///< false: loud, but the tracker has not read it yet (voiced stays false until it does)
    bool counted = false; ///< counted as sound, for the share of it with a pitch
};

// A stretch of a note tracked up to a break in the input (BreakFinder), kept to be read if it stays
// the longest: the note goes on after a break out of phase with before, and a reading across it
// would be off by up to a dozen cents.
struct Piece {
    std::size_t steadyFirst = 0;
    std::size_t lastGood = 0;
    double centreCents = 0.0;
    double leaveCents = 0.0;
    double loudestDbfs = -120.0;
    std::size_t usableBegin = 0; ///< no break from this sample...
    std::size_t usableEnd = 0; ///< ...to this one
};

enum class Phase { Waiting, Attack, Searching, Tracking, Done };

} // namespace

struct SteadyPitchDetector::Impl {
    SteadyPitchOptions options;
    // aubio's "yinfast": its "yinfft" (0.4.9) reports no confidence at all and reads a 220 Hz sine
    // 18 cents sharp; this is the same YIN computed through an FFT.
    aubio::Yin tracker;

    std::vector<float> audio; ///< everything fed since reset (the reference's partials notched out)
    std::vector<float> raw; ///< the same as fed, while a reference sounds along

    // The reference sounding along; kept across reset(): it goes on sounding.
    ReferenceNotches notches;
    std::size_t settlingHops = 0; ///< until the notches have settled on the reference
    MaskWatch masking;
    std::size_t analysed = 0; ///< samples handed to the tracker
    std::vector<HopReading> hops;
    Phase phase = Phase::Waiting;
    std::size_t onsetHop = 0;
    std::size_t searchFrom = 0; ///< first hop after the attack
    std::size_t steadyFirst = 0;
    std::size_t lastGood = 0;
    std::size_t quietRun = 0;
    std::size_t awayRun = 0;
    std::size_t unvoicedRun = 0;
    double centreCents = 0.0;
    double leaveCents = 0.0; ///< readings further from the centre leave the note
    double centreSum = 0.0;
    std::size_t centreCount = 0;
    bool heardSound = false;
    double loudestDbfs = -120.0; ///< of the note being tracked
    // Breaks in the input: the run of zeros going on, where the last one ended, and the stretch
    // of the note kept from before one.
    BreakFinder breaks;
    std::size_t usableBegin = 0; ///< the first sample after the last break
    std::optional<Piece> kept;
    std::size_t loudHops = 0;
    Level lastLevel;
    std::vector<TracePoint> trace;
    std::vector<TracePoint> liveTrace;
    SteadyPitchResult result;

    explicit Impl(const SteadyPitchOptions& o)
        : options(o),
          tracker(o.windowFrames, o.hopFrames, o.sampleRateHz, o.silenceDbfs),
          notches(o.referenceHz, o.referenceNotchCents, o.referenceTopHz, o.sampleRateHz),
          masking(hopsFor(kReferenceFloorMs))
    {
        settlingHops
            = static_cast<std::size_t>(std::ceil(notches.settleSeconds() * options.sampleRateHz / options.hopFrames));
        start();
    }

    std::size_t hopsFor(int ms) const
    {
        const double frames = options.sampleRateHz * ms / 1000.0;
        return static_cast<std::size_t>(std::ceil(frames / options.hopFrames));
    }

    void start()
    {
        audio.clear();
        audio.reserve(static_cast<std::size_t>(options.sampleRateHz * (options.giveUpMs + 1000) / 1000.0));
        raw.clear();
        if (!notches.empty())
            raw.reserve(audio.capacity());
        masking.restartRun();
        analysed = 0;
        hops.clear();
        phase = Phase::Waiting;
        heardSound = false;
        loudHops = 0;
        quietRun = awayRun = 0;
        centreSum = 0.0;
        centreCount = 0;
        breaks = {};
        usableBegin = 0;
        kept.reset();
        trace.clear();
        trace.reserve(hopsFor(options.giveUpMs) + 1);
        liveTrace.clear();
        liveTrace.reserve(trace.capacity());
        leaveCents = options.leaveCents;
        result = {};
    }

    double folded(double cents) const
    {
        const double off = cents - centreCents;
        if (std::fabs(std::fabs(off) - 1200.0) < kOctaveSlipCents)
            return cents - std::copysign(1200.0, off);
        return cents;
    }

    void analyseHop()
    {
        const auto hop = static_cast<std::size_t>(options.hopFrames);
        HopReading reading;
        // Breaks are found in the input as it came: the notches ring on through one.
        reading.broken = breaks.scan((notches.empty() ? audio.data() : raw.data()) + analysed, hop, analysed);
        analysed += hop;

        // Over a period of the lowest note at least: a hop is shorter than one, and the level of
        // a low note's hops would swing with its waveform.
        const std::size_t levelFrames
            = std::max(hop, static_cast<std::size_t>(options.sampleRateHz * kLevelMs / 1000.0));
        const std::size_t levelFrom = analysed > levelFrames ? analysed - levelFrames : 0;
        reading.levelDbfs
            = measureLevel(std::span<const float>(audio.data() + levelFrom, analysed - levelFrom)).rmsDbfs;
        // While the notches settle on the reference what comes out is its ring-down: nothing yet.
        const bool settling = settlingHops > 0;
        if (settling)
            reading.levelDbfs = -120.0;
        reading.loud = reading.levelDbfs >= options.silenceDbfs;
        const bool masked = !notches.empty() && maskedHop(reading.levelDbfs, levelFrom);
        // A hop under the silence level has no pitch: the tracker is not run on it (nor while the
        // notches settle, whose level counts as silence).
        reading.read = !reading.loud || !tracker.ready();
        hops.push_back(reading);
        const std::size_t k = hops.size() - 1;
        const auto at = static_cast<std::size_t>(std::max(0.0, readingTime(k)));
        trace.push_back({at, 0.0, reading.levelDbfs});
        liveTrace.push_back({at, 0.0});
        if (!hops[k].read
            && (options.readEveryHop || phase == Phase::Tracking || k % kSparseStride == 0
                || (k > 0 && hops[k - 1].voiced)))
            readHop(k);
        // A pitch where no note is held yet: the hop left unread before it is read, so that a note
        // starting there is found from its first hop.
        if (hops[k].voiced && k > 0 && !hops[k - 1].read)
            readHop(k - 1);
        step(k);
        if (masked && phase != Phase::Done && masking.run() >= hopsFor(options.attackMs + options.steadyMs)) {
            reject(Rejection::Masked);
            masking.restartRun();
        }
    }

    // The tracker's reading of hop k. Readings past the range judged are taken too (down to an
    // octave under it): a tone outside it is tracked, and said out of range once its octave is known.
    void readHop(std::size_t k)
    {
        HopReading& h = hops[k];
        h.read = true;
        const aubio::YinReading y = tracker.read(audio, (k + 1) * static_cast<std::size_t>(options.hopFrames));
        h.voiced = h.loud && y.confidence >= aubio::kVoicedConfidence && y.hz >= options.lowestHz / 2.0
                   && y.hz <= options.sampleRateHz * 0.4;
        if (!h.voiced)
            return;
        h.cents = toCents(y.hz);
        trace[k].hz = y.hz;
        if (y.hz >= options.lowestHz * 0.95 && y.hz <= options.highestHz * 1.05)
            liveTrace[k].hz = y.hz;
    }

    // Every hop left unread whose reading lies at or after sample `from` is read.
    void readAll(std::size_t from = 0)
    {
        for (std::size_t k = 0; k < hops.size(); ++k) {
            if (!hops[k].read && trace[k].sample >= from)
                readHop(k);
        }
    }

    // A break in the input at hop k: readings whose window reaches it say nothing. A note being
    // tracked keeps what came before, and is looked for again after the break.
    void onBreak(std::size_t k)
    {
        if (phase == Phase::Tracking) {
            const Piece piece{steadyFirst, lastGood, centreCents, leaveCents, loudestDbfs, usableBegin, breaks.start()};
            if (!kept || pieceHops(piece) > pieceHops(*kept))
                kept = piece;
            phase = Phase::Searching;
            quietRun = 0;
        }
        usableBegin = breaks.end();
        if (phase != Phase::Attack && phase != Phase::Searching)
            return;
        const auto windowHops
            = static_cast<std::size_t>((options.windowFrames + options.hopFrames - 1) / options.hopFrames);
        searchFrom = std::max(searchFrom, k + windowHops);
    }

    static std::size_t pieceHops(const Piece& p) { return p.lastGood + 1 - p.steadyFirst; }

    // Whether this hop, with a reference sounding along, holds a note that the notches took
    // away whole: the level at the reference's partials rose over what the reference gives
    // alone, and what is left is far under it. Counts the run of such hops.
    bool maskedHop(double leftDbfs, std::size_t levelFrom)
    {
        double sum = 0.0;
        for (std::size_t n = levelFrom; n < analysed; ++n) {
            const double d = static_cast<double>(raw[n]) - static_cast<double>(audio[n]);
            sum += d * d;
        }
        const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, analysed - levelFrom)));
        const double atPartials = rms > 1e-6 ? 20.0 * std::log10(rms) : -120.0;
        if (settlingHops > 0) {
            --settlingHops;
            return false;
        }
        const bool listeningForNote = phase == Phase::Waiting || phase == Phase::Attack || phase == Phase::Searching;
        return masking.hop(atPartials, leftDbfs, listeningForNote, options.silenceDbfs);
    }

    void step(std::size_t k)
    {
        const HopReading& h = hops[k];
        if (h.broken)
            onBreak(k);
        // Looking for the note again after a break: once it has stopped, what was kept is read.
        if (kept && (phase == Phase::Attack || phase == Phase::Searching)
            && (!h.loud || h.levelDbfs < kept->loudestDbfs - kReleaseDropDb)) {
            finish();
            return;
        }
        switch (phase) {
        case Phase::Waiting:
            if (h.loud)
                countSound(k);
            if (h.loud && h.levelDbfs >= floorDbfs(k) + kOnsetRiseDb) {
                onsetHop = k;
                searchFrom = k + hopsFor(options.attackMs);
                quietRun = 0;
                phase = Phase::Attack;
            }
            break;
        case Phase::Attack:
        case Phase::Searching:
            // Sound that started before the note (a room's noise, a cough, listening begun
            // mid-noise) set off an onset already: the note's own rise starts the attack again.
            // (Not while the floor still reaches back before the onset: the note is rising.)
            if (h.loud && k >= onsetHop + hopsFor(kFloorMs) && h.levelDbfs >= floorDbfs(k) + kOnsetRiseDb) {
                onsetHop = k;
                searchFrom = k + hopsFor(options.attackMs);
                phase = Phase::Attack;
            }
            if (phase == Phase::Attack && k + 1 >= searchFrom)
                phase = Phase::Searching;
            else if (phase == Phase::Searching)
                search(k);
            break;
        case Phase::Tracking: track(k); break;
        case Phase::Done: break;
        }
        if (phase != Phase::Done
            && (k + 1) * static_cast<std::size_t>(options.hopFrames)
                   >= static_cast<std::size_t>(options.sampleRateHz * options.giveUpMs / 1000.0))
            giveUp();
    }

    void countSound(std::size_t k)
    {
        heardSound = true;
        ++loudHops;
        hops[k].counted = true;
    }

    // Whether under half of the hops counted as sound had a pitch. The hops left unread are read
    // only while the answer is open: when the ones read already decide it, the rest cannot change it.
    bool mostlyWithoutPitch()
    {
        std::size_t voiced = 0;
        std::size_t unread = 0;
        for (const HopReading& h : hops) {
            if (h.counted && !h.read)
                ++unread;
            else if (h.counted && h.voiced)
                ++voiced;
        }
        for (std::size_t k = 0; k < hops.size() && unread > 0; ++k) {
            if (voiced * 2 >= loudHops || (voiced + unread) * 2 < loudHops)
                break;
            if (!hops[k].counted || hops[k].read)
                continue;
            readHop(k);
            --unread;
            voiced += hops[k].voiced ? 1 : 0;
        }
        return voiced * 2 < loudHops;
    }

    // The quietest hop of the kFloorMs before hop k (silence before the first).
    double floorDbfs(std::size_t k) const
    {
        const std::size_t span = hopsFor(kFloorMs);
        if (k < span)
            return -120.0;
        double quietest = 0.0;
        for (std::size_t j = k - span; j < k; ++j)
            quietest = std::min(quietest, hops[j].levelDbfs);
        return quietest;
    }

    // The readings of the span hops up to hop k folded around their median (which becomes the
    // centre), or nothing when one of them has no pitch.
    std::vector<double> foldedWindow(std::size_t k, std::size_t span)
    {
        std::vector<double> window;
        for (std::size_t j = k + 1 - span; j <= k; ++j) {
            if (!hops[j].voiced)
                return {};
            window.push_back(hops[j].cents);
        }
        centreCents = median(window);
        for (double& c : window)
            c = folded(c);
        return window;
    }

    void search(std::size_t k)
    {
        const HopReading& h = hops[k];
        if (h.loud) {
            countSound(k);
            quietRun = 0;
        } else if (++quietRun >= hopsFor(kQuietResetMs)) {
            phase = Phase::Waiting;
            return;
        }
        const std::size_t span = hopsFor(options.steadyMs);
        if (k + 1 < searchFrom + span)
            return;
        std::vector<double> window = foldedWindow(k, span);
        if (window.empty())
            return;
        double spread
            = *std::max_element(window.begin(), window.end()) - *std::min_element(window.begin(), window.end());
        leaveCents = options.leaveCents;
        if (spread > options.steadyCents) {
            // Wider than a steady note, it may yet be a singer's vibrato: whole cycles of it, at a
            // singer's rate, over a longer window.
            const std::size_t wide = hopsFor(kWideVibratoMs);
            if (k + 1 < searchFrom + wide)
                return;
            window = foldedWindow(k, wide);
            if (window.empty())
                return;
            spread = *std::max_element(window.begin(), window.end()) - *std::min_element(window.begin(), window.end());
            if (spread > kWideVibratoCents)
                return;
            std::vector<TimedCents> readings;
            for (std::size_t i = 0; i < window.size(); ++i)
                readings.push_back({readingTime(k + 1 - wide + i), window[i]});
            const std::optional<WholeCycles> cycles
                = findWholeCycles(readings, -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::infinity(), 0.0, 0.0);
            const double rateHz = cycles ? options.sampleRateHz / cycles->cycleSamples : 0.0;
            if (rateHz < kSlowestVibratoHz || rateHz > kFastestVibratoHz)
                return;
            leaveCents = std::max(options.leaveCents, spread / 2.0 + kBeyondSwingCents);
        }
        const std::size_t found = window.size();
        steadyFirst = k + 1 - found;
        // The note was already there before the window that found it steady: read from where
        // the attack was skipped to, as long as the readings stayed on the note.
        while (steadyFirst > searchFrom && hops[steadyFirst - 1].voiced
               && std::fabs(folded(hops[steadyFirst - 1].cents) - centreCents) <= leaveCents)
            --steadyFirst;
        lastGood = k;
        loudestDbfs = -120.0;
        for (std::size_t j = steadyFirst; j <= k; ++j)
            loudestDbfs = std::max(loudestDbfs, hops[j].levelDbfs);
        awayRun = unvoicedRun = 0;
        centreSum = 0.0;
        for (const double c : window)
            centreSum += c;
        centreCount = window.size();
        centreCents = centreSum / static_cast<double>(centreCount);
        phase = Phase::Tracking;
    }

    void track(std::size_t k)
    {
        const HopReading& h = hops[k];
        if (h.levelDbfs < loudestDbfs - kReleaseDropDb) {
            finish();
            return;
        }
        if (h.voiced && std::fabs(folded(h.cents) - centreCents) <= leaveCents) {
            loudestDbfs = std::max(loudestDbfs, h.levelDbfs);
            lastGood = k;
            awayRun = 0;
            centreSum += folded(h.cents);
            ++centreCount;
            centreCents = centreSum / static_cast<double>(centreCount);
        } else if (!h.loud) {
            finish();
            return;
        } else if (h.voiced ? ++awayRun >= hopsFor(options.endMs) : ++unvoicedRun >= hopsFor(kUnvoicedMs)) {
            finish();
            return;
        }
        if (h.voiced)
            unvoicedRun = 0;
        if (lastGood + 1 - steadyFirst >= hopsFor(options.longestMs))
            finish();
    }

    void giveUp()
    {
        if (phase == Phase::Tracking) {
            finish();
            return;
        }
        if (kept) {
            finish();
            return;
        }
        if (!heardSound) {
            reject(Rejection::Silence);
        } else if (nearReferenceMultiple()) {
            reject(Rejection::Masked);
        } else if (const double low = toneUnderTheTracker(); low > 0.0) {
            // Flickering readings, or none: the tracker's window is too short for it.
            reject(Rejection::TooLow);
            result.heardHz = low;
        } else if (mostlyWithoutPitch()) {
            reject(Rejection::Noise);
        } else {
            reject(Rejection::Unsteady);
        }
    }

    // A tone too low for the tracker's window to hold two of its periods (under 47 Hz) gives it no
    // reading: over the loudest stretch, a steady peak under the range that holds most of the
    // sound's energy is such a tone, not noise. Its pitch, or 0.
    double toneUnderTheTracker() const
    {
        const std::size_t width = hopsFor(kLowToneMs);
        if (hops.size() < width)
            return 0.0;
        // The stretch of that many hops whose levels add up highest.
        double sum = 0.0;
        for (std::size_t k = 0; k < width; ++k)
            sum += hops[k].levelDbfs;
        double best = sum;
        std::size_t bestEnd = width;
        for (std::size_t k = width; k < hops.size(); ++k) {
            sum += hops[k].levelDbfs - hops[k - width].levelDbfs;
            if (sum > best) {
                best = sum;
                bestEnd = k + 1;
            }
        }
        const auto hop = static_cast<std::size_t>(options.hopFrames);
        const std::size_t from = (bestEnd - width) * hop;
        const std::size_t to = std::min(audio.size(), bestEnd * hop);
        if (to <= from)
            return 0.0;
        const std::span<const float> part(audio.data() + from, to - from);
        const sound::PitchReading peak = sound::measurePitch(part, options.sampleRateHz);
        if (!peak.valid || peak.frequencyHz >= options.lowestHz / std::exp2(kRangeMarginCents / 1200.0)
            || peak.spreadCents > kLowToneSpreadCents)
            return 0.0;
        const double level = measureLevel(part).rmsDbfs;
        const double peakDbfs = 20.0 * std::log10(std::max(1e-9, peak.amplitude * peak.harmonic / std::sqrt(2.0)));
        return peakDbfs >= level - kLowToneShareDb ? peak.frequencyHz : 0.0;
    }

    // Whether what little the tracker heard lay about a whole multiple of a reference held: a
    // note whose partials swing through the reference's notches loses the tracker there, and is
    // hidden in the reference rather than noise or unsteady.
    bool nearReferenceMultiple()
    {
        if (!(options.referenceHz > 0.0))
            return false;
        readAll();
        std::vector<double> heard;
        for (const HopReading& h : hops) {
            if (h.voiced)
                heard.push_back(h.cents);
        }
        if (heard.empty())
            return false;
        return onReferencePartial(toHz(median(heard)), options.referenceHz, kMaskedHeardCents);
    }

    // Sample at the middle of the tracker's window for hop k: where its reading belongs.
    double readingTime(std::size_t k) const
    {
        return static_cast<double>((k + 1) * static_cast<std::size_t>(options.hopFrames)) - options.windowFrames / 2.0;
    }

    // The trace of the note for its picture: octave slips and the octave the guard moved by folded
    // onto the note read.
    std::vector<TracePoint> noteTrace(double noteHz) const
    {
        std::vector<TracePoint> out = trace;
        if (!(noteHz > 0.0))
            return out;
        for (TracePoint& p : out) {
            if (!(p.hz > 0.0))
                continue;
            const double cents = 1200.0 * std::log2(p.hz / noteHz);
            const double octaves = std::round(cents / 1200.0);
            if (octaves != 0.0 && std::fabs(cents - 1200.0 * octaves) < kOctaveSlipCents)
                p.hz /= std::exp2(octaves);
        }
        return out;
    }

    void reject(Rejection why)
    {
        result = {};
        result.rejection = why;
        result.decidedAt = audio.size();
        result.trace = noteTrace(0.0);
        phase = Phase::Done;
    }

    void finish()
    {
        // The longest stretch without a break is read.
        std::size_t readFrom = usableBegin;
        std::size_t readTo = audio.size();
        if (kept && (phase != Phase::Tracking || pieceHops(*kept) >= lastGood + 1 - steadyFirst)) {
            steadyFirst = kept->steadyFirst;
            lastGood = kept->lastGood;
            centreCents = kept->centreCents;
            leaveCents = kept->leaveCents;
            readFrom = kept->usableBegin;
            readTo = kept->usableEnd;
        }
        phase = Phase::Done;
        result = {};
        result.rejection = Rejection::None;
        result.decidedAt = audio.size();

        std::vector<TimedCents> steady;
        for (std::size_t k = steadyFirst; k <= lastGood; ++k) {
            if (hops[k].voiced && std::fabs(folded(hops[k].cents) - centreCents) <= leaveCents)
                steady.push_back({readingTime(k), folded(hops[k].cents)});
        }
        std::vector<double> cents;
        for (const TimedCents& t : steady)
            cents.push_back(t.cents);
        if (cents.empty()) {
            reject(Rejection::Unsteady);
            return;
        }
        result.trackerHz = toHz(median(cents));
        const auto [low, high] = std::minmax_element(cents.begin(), cents.end());
        result.spreadCents = *high - *low;

        const auto hop = static_cast<double>(options.hopFrames);
        double first = static_cast<double>(steadyFirst) * hop;
        // The tracker's window lags: a change in its last half may not show yet.
        double last = static_cast<double>(lastGood + 1) * hop - options.windowFrames / 2.0;
        last = std::max(std::min(last, static_cast<double>(readTo)), first + hop);

        // A vibrato is the player's when it is wide enough and as fast as a singer's (whole cycles
        // from the first upward crossing of the centre to the last one: the phase is followed
        // through windows as wide as the widest smoothing centred on the crossings, and none may
        // reach a break). A narrower wobble or a slower swing is the pitch wandering: the whole
        // held part is read, every instant counting the same.
        std::optional<WholeCycles> cycles;
        if (result.spreadCents >= kVibratoCents)
            cycles = findWholeCycles(steady, static_cast<double>(readFrom), static_cast<double>(readTo),
                                     kWidestSmoothing / 2.0, 0.15 * options.sampleRateHz);
        const double cycleHz = cycles ? options.sampleRateHz / cycles->cycleSamples : 0.0;
        const bool vibrato = cycles && result.spreadCents >= kSungVibratoCents && cycleHz >= kSlowestVibratoHz
                             && cycleHz <= kFastestVibratoHz;
        const bool wandering = !vibrato && result.spreadCents >= kVibratoCents;
        if (vibrato) {
            first = cycles->first;
            last = cycles->last;
            result.vibratoCycles = cycles->cycles;
            result.vibratoHz = cycleHz;
        } else if (wandering) {
            // The whole held part: back into the skipped attack while the readings stay within the
            // wander's swing (the attack's glide lies further off).
            const double centre = median(cents);
            const double reach = result.spreadCents / 2.0 + kWanderMarginCents;
            std::size_t from = steadyFirst;
            while (from > onsetHop && static_cast<double>(from - 1) * hop >= static_cast<double>(readFrom)
                   && hops[from - 1].voiced && std::fabs(folded(hops[from - 1].cents) - centre) <= reach)
                --from;
            first = static_cast<double>(from) * hop;
        }

        const auto begin = static_cast<std::size_t>(std::max(0.0, std::round(first)));
        const auto end = std::min(audio.size(), static_cast<std::size_t>(std::max(0.0, std::round(last))));
        result.steadyStart = begin;
        result.steadyEnd = std::max(begin, end);
        const std::span<const float> part(audio.data() + begin, result.steadyEnd - begin);
        result.clipped
            = measureLevel(raw.empty() ? part : std::span<const float>(raw.data() + begin, result.steadyEnd - begin),
                           options.clipLevel)
                  .clipped;

        NoteReadingOptions reading;
        reading.rateHz = options.sampleRateHz;
        reading.lowestHz = options.lowestHz;
        reading.referenceHz = options.referenceHz;
        const Motion motion = vibrato ? Motion::Vibrato : wandering ? Motion::Wandering : Motion::Steady;
        const NoteReading read = readNote(audio, result.steadyStart, result.steadyEnd, first, last, result.trackerHz,
                                          result.spreadCents, motion, reading);
        result.octaveCorrected = std::fabs(sound::centsBetween(read.octaveHz, result.trackerHz)) > 600.0;
        result.trackerHz = read.octaveHz;
        result.frequencyHz = read.hz;
        result.wholeHeldPart = read.wholeHeldPart;
        // The note's picture: every reading from kTraceLeadSeconds before the part read.
        const auto lead = static_cast<std::size_t>(kTraceLeadSeconds * options.sampleRateHz);
        readAll(result.steadyStart > lead ? result.steadyStart - lead : 0);
        result.trace = noteTrace(result.frequencyHz);

        // A reading near a whole multiple of a reference held is its partials' (the tracker finding
        // what the notches left): masked, whatever its range.
        if (onReferencePartial(result.frequencyHz, options.referenceHz, kMaskedCents)) {
            reject(Rejection::Masked);
            return;
        }
        const double margin = std::exp2(kRangeMarginCents / 1200.0);
        if (result.frequencyHz < options.lowestHz / margin || result.frequencyHz > options.highestHz * margin) {
            const double heard = result.frequencyHz;
            result.rejection = heard < options.lowestHz ? Rejection::TooLow : Rejection::TooHigh;
            result.frequencyHz = 0.0;
            result.heardHz = heard;
        }
    }
};

SteadyPitchDetector::SteadyPitchDetector(const SteadyPitchOptions& options)
    : m_impl(std::make_unique<Impl>(options)) { }

SteadyPitchDetector::~SteadyPitchDetector() = default;

void SteadyPitchDetector::reset() { m_impl->start(); }

bool SteadyPitchDetector::feed(std::span<const float> samples)
{
    Impl& d = *m_impl;
    d.lastLevel = measureLevel(samples, d.options.clipLevel);
    if (d.phase == Phase::Done)
        return true;
    if (d.notches.empty()) {
        d.audio.insert(d.audio.end(), samples.begin(), samples.end());
    } else {
        d.raw.insert(d.raw.end(), samples.begin(), samples.end());
        for (const float x : samples)
            d.audio.push_back(static_cast<float>(d.notches.process(x)));
    }
    while (d.phase != Phase::Done && d.audio.size() - d.analysed >= static_cast<std::size_t>(d.options.hopFrames))
        d.analyseHop();
    return d.phase == Phase::Done;
}

bool SteadyPitchDetector::done() const { return m_impl->phase == Phase::Done; }

const SteadyPitchResult& SteadyPitchDetector::result() const { return m_impl->result; }

Level SteadyPitchDetector::level() const { return m_impl->lastLevel; }

std::span<const TracePoint> SteadyPitchDetector::liveTrace() const { return m_impl->liveTrace; }

std::span<const TracePoint> SteadyPitchDetector::trace() const { return m_impl->trace; }

const SteadyPitchOptions& SteadyPitchDetector::options() const { return m_impl->options; }

} // namespace listen
