// Figures of the steady-pitch detector per material: accuracy p95, octave errors, latency after the steady part ends,
// CPU.
//
//   sing_bench [--notes N]      N notes per made-up material (default 100)
//
// Each note is fed in blocks of 480 samples (10 ms, the capture's fragment), then silence until
// the detector decides (a note said indiscernable, hidden in a reference held, is no miss). Accuracy: |reading - known
// pitch| in cents (the vibrato's centre with a vibrato; for the synthesizer's instruments the pitch its plain note
// sounds, read offline over its held part). An octave error is a reading more than 600 cents off. Latency: from the end
// of the steady part (the note-off) to the end of the block that decided, plus that block's CPU time. CPU: the
// detector's thread time over the audio's duration while a note is listened to.
#include "listen/SteadyPitch.h"
#include "sound/synth/PitchMeter.h"
#include "tests/support/SungMaterial.h"
#include "tests/support/SynthMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Figures {
    std::vector<double> errors;
    std::vector<double> latenciesMs;
    int octaveErrors = 0;
    int rejected = 0;
    int masked = 0; ///< of the rejected: "Indiscernable", the note hidden in the reference held
    /// Instruments: |reading - the plain sample's own pitch over the very part the detector read|,
    /// which leaves out how the sample moves between that part and the known pitch's.
    std::vector<double> ownErrors;
    double cpuSeconds = 0;
    double audioSeconds = 0;
};

void measure(listen::SteadyPitchDetector& detector, const std::vector<float>& samples, std::size_t steadyEnd,
             double knownHz, double rateHz, Figures& f)
{
    constexpr std::size_t kBlock = 480;
    detector.reset();
    double lastBlockCpu = 0;
    std::size_t fed = 0;
    const double before = threadSeconds();
    const std::vector<float> quiet(kBlock, 0.0F);
    while (!detector.done()) {
        const double start = threadSeconds();
        if (fed < samples.size()) {
            const std::size_t count = std::min(kBlock, samples.size() - fed);
            detector.feed(std::span<const float>(samples.data() + fed, count));
            fed += count;
        } else {
            detector.feed(quiet);
            fed += kBlock;
        }
        lastBlockCpu = threadSeconds() - start;
    }
    f.cpuSeconds += threadSeconds() - before;
    f.audioSeconds += static_cast<double>(fed) / rateHz;
    const listen::SteadyPitchResult& r = detector.result();
    if (r.rejection != listen::Rejection::None) {
        ++f.rejected;
        if (std::getenv("SING_BENCH_REJECTIONS"))
            std::printf("  rejected (%d): %.2f Hz\n", static_cast<int>(r.rejection), knownHz);
        if (r.rejection == listen::Rejection::Masked)
            ++f.masked;
        return;
    }
    const double error = 1200.0 * std::log2(r.frequencyHz / knownHz);
    if (std::fabs(error) > 600.0) {
        ++f.octaveErrors;
        return;
    }
    f.errors.push_back(std::fabs(error));
    f.latenciesMs.push_back((static_cast<double>(fed) - static_cast<double>(steadyEnd)) / rateHz * 1000.0
                            + lastBlockCpu * 1000.0);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

struct Totals {
    int notes = 0;
    int octaveErrors = 0;
};

void print(const char* name, const Figures& f, double goalCents, Totals& totals)
{
    const int notes = static_cast<int>(f.errors.size()) + f.octaveErrors + f.rejected;
    totals.notes += notes;
    totals.octaveErrors += f.octaveErrors;
    const double p95 = percentile(f.errors, 0.95);
    std::printf("%-28s notes %4d  p50 %6.3f c  p95 %6.3f c  max %7.3f c  octave errors %d  rejected %d "
                "(indiscernable %d)  latency p50 %5.1f ms p95 %5.1f ms max %5.1f ms  CPU %5.2f %%",
                name, notes, percentile(f.errors, 0.5), p95, percentile(f.errors, 1.0), f.octaveErrors, f.rejected,
                f.masked, percentile(f.latenciesMs, 0.5), percentile(f.latenciesMs, 0.95),
                percentile(f.latenciesMs, 1.0), 100.0 * f.cpuSeconds / std::max(1e-9, f.audioSeconds));
    if (goalCents > 0)
        std::printf("  goal p95 <= %.1f c: %s", goalCents,
                    p95 <= goalCents && f.rejected == f.masked ? "met" : "MISSED");
    std::printf("\n");
    if (!f.ownErrors.empty()) {
        const double own = percentile(f.ownErrors, 0.95);
        std::printf("%-28s against the sample's own pitch over the part read: p50 %6.3f c  p95 %6.3f c  max %7.3f c",
                    "", percentile(f.ownErrors, 0.5), own, percentile(f.ownErrors, 1.0));
        if (goalCents > 0)
            std::printf("  goal p95 <= %.1f c: %s", goalCents, own <= goalCents ? "met" : "MISSED");
        std::printf("\n");
    }
}

// Where an instrument's error comes from: the detector's reading against the offline meter over
// the very part the detector read (the detector's own error), and that against the known pitch
// (the held part from 300 ms: what the sample itself does between the two parts).
void printDetail(const char* name, double requestHz, bool vibrato, const material::InstrumentNote& note,
                 const listen::SteadyPitchResult& r, double rateHz)
{
    if (r.rejection != listen::Rejection::None)
        return;
    const std::span<const float> part(note.samples.data() + r.steadyStart, r.steadyEnd - r.steadyStart);
    const sound::PitchReading same = sound::measureHeardPitch(part, rateHz, note.soundedHz);
    // The plain sample's pitch along the note, 200 ms at a time from 100 ms after the note-on.
    std::string along;
    const auto onset = static_cast<std::size_t>(0.1 * rateHz);
    for (double from = 0.1; from + 0.2 <= 1.2 + 1e-9; from += 0.2) {
        const auto a = onset + static_cast<std::size_t>(from * rateHz);
        const auto b = a + static_cast<std::size_t>(0.2 * rateHz);
        if (b > note.steadyEnd)
            break;
        const sound::PitchReading w = sound::measureHeardPitch(std::span<const float>(note.samples.data() + a, b - a),
                                                               rateHz, note.soundedHz, 2048);
        char text[32];
        std::snprintf(text, sizeof text, " %+.1f", w.valid ? sound::centsBetween(w.frequencyHz, note.soundedHz) : NAN);
        along += text;
    }
    std::printf("  %-12s %7.1f Hz %-7s known %+6.2f c from request; detector %+6.2f c from known, read %4.0f-%4.0f ms "
                "(%d cycles); meter on that part %+6.2f c; detector - meter %+6.3f c; 200 ms windows from 100 ms "
                "after the note-on (vs known):%s\n",
                name, requestHz, vibrato ? "vibrato" : "plain", sound::centsBetween(note.soundedHz, requestHz),
                sound::centsBetween(r.frequencyHz, note.soundedHz),
                (static_cast<double>(r.steadyStart) / rateHz - 0.1) * 1000.0,
                (static_cast<double>(r.steadyEnd) / rateHz - 0.1) * 1000.0, r.vibratoCycles,
                same.valid ? sound::centsBetween(same.frequencyHz, note.soundedHz) : NAN,
                same.valid ? sound::centsBetween(r.frequencyHz, same.frequencyHz) : NAN, along.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    int notes = 100;
    bool detail = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--notes") == 0 && i + 1 < argc)
            notes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--detail") == 0)
            detail = true;
    }
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    listen::SteadyPitchOptions options;
    options.sampleRateHz = material::kRateHz;
    listen::SteadyPitchDetector detector(options);
    Totals totals;

    const struct {
        const char* name;
        double goal;
        int harmonics;
        double vibrato;
        double snrDb;
        int breakMs = 0; ///< digital silence put in the steady part, as a late player or capture leaves
    } kinds[] = {
        {"pure tones", 0.3, 1, 0, INFINITY},
        {"harmonic tones", 1.0, 8, 0, INFINITY},
        {"harmonic, vibrato +-30 c", 2.0, 8, 30, INFINITY},
        {"harmonic, noise 20 dB", 1.0, 8, 0, 20},
        {"harmonic, vibrato, noise", 2.0, 8, 30, 20},
        {"noise, a 5 ms break", 1.0, 8, 0, 20, 5},
        {"vibrato, noise, 5 ms break", 2.0, 8, 30, 20, 5},
    };
    // The notes with a break are drawn apart, so that the other materials stay as they were.
    std::mt19937 breaks(20261219);
    for (const auto& kind : kinds) {
        Figures f;
        std::mt19937& draws = kind.breakMs > 0 ? breaks : random;
        for (int n = 0; n < notes; ++n) {
            material::NoteShape shape;
            shape.hz = 65.41 * std::pow(1400.0 / 65.41, unit(draws));
            shape.harmonics = kind.harmonics;
            shape.vibratoCents = kind.vibrato;
            shape.vibratoHz = 5.0 + unit(draws);
            shape.snrDb = kind.snrDb;
            shape.seed = static_cast<std::uint32_t>(n + 1);
            shape.attackMs = 40 + static_cast<int>(80 * unit(draws));
            material::Note note = material::makeNote(shape);
            if (kind.breakMs > 0) {
                // Anywhere from the end of the attack to the end of the steady part.
                const auto from = static_cast<std::size_t>(material::kRateHz * (shape.leadMs + shape.attackMs) / 1000);
                const auto at = std::uniform_int_distribution<std::size_t>(from, note.steadyEnd - 1)(draws);
                const auto length = static_cast<std::size_t>(material::kRateHz * kind.breakMs / 1000);
                note.samples.insert(note.samples.begin() + static_cast<std::ptrdiff_t>(at), length, 0.0F);
                note.steadyEnd += length;
            }
            measure(detector, note.samples, note.steadyEnd, shape.hz, material::kRateHz, f);
        }
        print(kind.name, f, kind.goal, totals);
    }

    // The reference held while the user sings (simultaneous mode), leaking into the microphone
    // at -20 dB or as loud as the note, from before the note: the detector is told its pitch.
    // References as the exercise draws them (130.81 to 415 Hz); the note a given number of
    // semitones above, sung up to 30 cents off, in the reference's octave or the one below or
    // above (every voice), kept within 65-1400 Hz.
    const struct {
        const char* name;
        double referenceDb;
        std::vector<int> semitones;
        double offCents;
        double goal;
    } heldKinds[] = {
        {"held -20 dB, 1-11 semitones", -20.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 30.0, 1.0},
        {"held 0 dB, 1-11 semitones", 0.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 30.0, 1.0},
        {"held 0 dB, vibrato + noise", 0.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 30.0, 2.0},
        {"held -20 dB, unison/8ve/12th", -20.0, {0, 12, 19}, 15.0, 0.0},
        {"held 0 dB, unison/8ve/12th", 0.0, {0, 12, 19}, 15.0, 0.0},
    };
    for (const auto& kind : heldKinds) {
        Figures f;
        int wrong = 0;
        double worst = 0.0;
        for (int n = 0; n < notes; ++n) {
            material::NoteShape shape;
            const double referenceHz = 130.81 * std::pow(415.3 / 130.81, unit(random));
            const int steps = kind.semitones[static_cast<std::size_t>(unit(random) * kind.semitones.size())
                                             % kind.semitones.size()];
            const double off = kind.offCents * (2.0 * unit(random) - 1.0);
            double hz = referenceHz * std::exp2(steps / 12.0 + off / 1200.0);
            const double octave = std::floor(unit(random) * 3.0) - 1.0;
            if (hz * std::exp2(octave) >= 65.41 && hz * std::exp2(octave) <= 1400.0)
                hz *= std::exp2(octave);
            shape.hz = hz;
            shape.harmonics = 8;
            shape.referenceHz = referenceHz;
            shape.referenceDb = kind.referenceDb;
            shape.leadMs = 600;
            shape.attackMs = 40 + static_cast<int>(80 * unit(random));
            shape.seed = static_cast<std::uint32_t>(n + 1);
            if (kind.goal == 2.0) {
                shape.vibratoCents = 30.0;
                shape.vibratoHz = 5.0 + unit(random);
                shape.snrDb = 20.0;
            }
            const material::Note note = material::makeNote(shape);
            listen::SteadyPitchOptions told = options;
            told.referenceHz = referenceHz;
            listen::SteadyPitchDetector heldDetector(told);
            const std::size_t judged = f.errors.size();
            const int rejectedBefore = f.rejected;
            measure(heldDetector, note.samples, note.steadyEnd, shape.hz, material::kRateHz, f);
            if (detail && f.rejected > rejectedBefore)
                std::printf("  rejected (%d): reference %.2f Hz, note %.2f Hz (%+.1f c from %d times the reference)\n",
                            static_cast<int>(heldDetector.result().rejection), referenceHz, shape.hz,
                            1200.0 * std::log2(shape.hz / referenceHz / std::round(shape.hz / referenceHz)),
                            static_cast<int>(std::round(shape.hz / referenceHz)));
            if (f.errors.size() > judged) {
                worst = std::max(worst, f.errors.back());
                if (f.errors.back() > 1.0) {
                    ++wrong;
                    if (detail)
                        std::printf("  more than 1 c off: reference %.2f Hz, note %.2f Hz (%+.1f c from %d times the "
                                    "reference): %.3f c\n",
                                    referenceHz, shape.hz,
                                    1200.0 * std::log2(shape.hz / referenceHz / std::round(shape.hz / referenceHz)),
                                    static_cast<int>(std::round(shape.hz / referenceHz)), f.errors.back());
                }
            }
        }
        print(kind.name, f, kind.goal, totals);
        if (kind.goal == 0.0)
            std::printf("%-28s judged %d, of them more than 1 c off: %d (worst %.3f c); indiscernable %d; other "
                        "rejections %d\n",
                        "", static_cast<int>(f.errors.size()), wrong, worst, f.masked, f.rejected - f.masked);
    }

    if (!std::filesystem::exists(material::kTimGm6mb)) {
        std::printf("instruments: TimGM6mb is not installed (timgm6mb-soundfont)\n");
    } else {
        sound::SynthEngine engine;
        if (!engine.loadSoundfont(material::kTimGm6mb)) {
            std::printf("instruments: %s\n", engine.error().c_str());
            return 1;
        }
        const int perInstrument = std::max(3, notes / 10);
        Figures allPlain;
        Figures allVibrato;
        for (const material::Instrument& instrument : material::kInstruments) {
            Figures plain;
            Figures vibrato;
            for (int n = 0; n < perInstrument; ++n) {
                const double hz
                    = instrument.lowHz * std::pow(instrument.highHz / instrument.lowHz, (n + 0.5) / perInstrument);
                std::vector<float> plainSamples;
                for (const bool withVibrato : {false, true}) {
                    const material::InstrumentNote note
                        = material::renderInstrumentNote(engine, instrument.program, hz, withVibrato ? 30.0 : 0.0,
                                                         5.0 + unit(random));
                    if (!withVibrato)
                        plainSamples = note.samples;
                    Figures& f = withVibrato ? vibrato : plain;
                    measure(detector, note.samples, note.steadyEnd, note.soundedHz, engine.sampleRateHz(), f);
                    const listen::SteadyPitchResult& r = detector.result();
                    if (r.rejection == listen::Rejection::None && r.steadyEnd <= plainSamples.size()) {
                        // The plain rendering (the vibrato's centre) over the same stretch of time.
                        const sound::PitchReading own
                            = sound::measureHeardPitch(std::span<const float>(plainSamples.data() + r.steadyStart,
                                                                              r.steadyEnd - r.steadyStart),
                                                       engine.sampleRateHz(), note.soundedHz);
                        if (own.valid)
                            f.ownErrors.push_back(std::fabs(sound::centsBetween(r.frequencyHz, own.frequencyHz)));
                    }
                    if (detail)
                        printDetail(instrument.name, hz, withVibrato, note, detector.result(), engine.sampleRateHz());
                }
            }
            print((std::string(instrument.name) + ", plain").c_str(), plain, 1.0, totals);
            print((std::string(instrument.name) + ", vibrato").c_str(), vibrato, 2.0, totals);
            for (auto [from, to] : {std::pair{&plain, &allPlain}, std::pair{&vibrato, &allVibrato}}) {
                to->errors.insert(to->errors.end(), from->errors.begin(), from->errors.end());
                to->latenciesMs.insert(to->latenciesMs.end(), from->latenciesMs.begin(), from->latenciesMs.end());
                to->ownErrors.insert(to->ownErrors.end(), from->ownErrors.begin(), from->ownErrors.end());
                to->octaveErrors += from->octaveErrors;
                to->rejected += from->rejected;
                to->cpuSeconds += from->cpuSeconds;
                to->audioSeconds += from->audioSeconds;
            }
        }
        Totals ignored;
        print("all instruments, plain", allPlain, 1.0, ignored);
        print("all instruments, vibrato", allVibrato, 2.0, ignored);
    }
    std::printf("octave errors: %d in %d notes: goal 0: %s\n", totals.octaveErrors, totals.notes,
                totals.octaveErrors == 0 ? "met" : "MISSED");
    return 0;
}
