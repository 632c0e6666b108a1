// Figures of the steady-pitch detector per material: accuracy p95, octave errors, latency after the steady part ends,
// CPU.
//
//   sing_bench [--notes N]      N notes per made-up material (default 100)
//
// Each note is fed in blocks of 480 samples (10 ms, the capture's fragment), then silence until
// the detector decides. Accuracy: |reading - known pitch| in cents (the vibrato's centre with a
// vibrato; for the synthesizer's instruments the pitch its plain note sounds, read offline over
// its held part). An octave error is a reading more than 600 cents off. Latency: from the end of
// the steady part (the note-off) to the end of the block that decided, plus that block's CPU
// time. CPU: the detector's thread time over the audio's duration while a note is listened to.
#include "listen/SteadyPitch.h"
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
    std::printf("%-28s notes %4d  p50 %6.3f c  p95 %6.3f c  max %7.3f c  octave errors %d  rejected %d  "
                "latency p50 %5.1f ms p95 %5.1f ms max %5.1f ms  CPU %5.2f %%",
                name, notes, percentile(f.errors, 0.5), p95, percentile(f.errors, 1.0), f.octaveErrors, f.rejected,
                percentile(f.latenciesMs, 0.5), percentile(f.latenciesMs, 0.95), percentile(f.latenciesMs, 1.0),
                100.0 * f.cpuSeconds / std::max(1e-9, f.audioSeconds));
    if (goalCents > 0)
        std::printf("  goal p95 <= %.1f c: %s", goalCents, p95 <= goalCents && f.rejected == 0 ? "met" : "MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    int notes = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--notes") == 0 && i + 1 < argc)
            notes = std::max(1, std::atoi(argv[++i]));
    }
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto pitch = [&] { return 65.41 * std::pow(1400.0 / 65.41, unit(random)); };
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
        bool leak;
    } kinds[] = {
        {"pure tones", 0.3, 1, 0, INFINITY, false},
        {"harmonic tones", 1.0, 8, 0, INFINITY, false},
        {"harmonic, vibrato +-30 c", 2.0, 8, 30, INFINITY, false},
        {"harmonic, noise 20 dB", 1.0, 8, 0, 20, false},
        {"harmonic, vibrato, noise", 2.0, 8, 30, 20, false},
        {"harmonic, reference -20 dB", 1.0, 8, 0, INFINITY, true},
    };
    for (const auto& kind : kinds) {
        Figures f;
        for (int n = 0; n < notes; ++n) {
            material::NoteShape shape;
            shape.hz = pitch();
            shape.harmonics = kind.harmonics;
            shape.vibratoCents = kind.vibrato;
            shape.vibratoHz = 5.0 + unit(random);
            shape.snrDb = kind.snrDb;
            shape.seed = static_cast<std::uint32_t>(n + 1);
            shape.attackMs = 40 + static_cast<int>(80 * unit(random));
            if (kind.leak)
                shape.referenceHz = shape.hz / std::exp2((1 + static_cast<int>(12 * unit(random))) / 12.0);
            const material::Note note = material::makeNote(shape);
            // Told what the reference is, as in the simultaneous mode: its partials are not
            // taken for the note's.
            listen::SteadyPitchOptions told = options;
            told.referenceHz = shape.referenceHz;
            listen::SteadyPitchDetector leakDetector(told);
            measure(kind.leak ? leakDetector : detector, note.samples, note.steadyEnd, shape.hz, material::kRateHz, f);
        }
        print(kind.name, f, kind.goal, totals);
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
                for (const bool withVibrato : {false, true}) {
                    const material::InstrumentNote note
                        = material::renderInstrumentNote(engine, instrument.program, hz, withVibrato ? 30.0 : 0.0,
                                                         5.0 + unit(random));
                    Figures& f = withVibrato ? vibrato : plain;
                    measure(detector, note.samples, note.steadyEnd, note.soundedHz, engine.sampleRateHz(), f);
                }
            }
            print((std::string(instrument.name) + ", plain").c_str(), plain, 1.0, totals);
            print((std::string(instrument.name) + ", vibrato").c_str(), vibrato, 2.0, totals);
            for (auto [from, to] : {std::pair{&plain, &allPlain}, std::pair{&vibrato, &allVibrato}}) {
                to->errors.insert(to->errors.end(), from->errors.begin(), from->errors.end());
                to->latenciesMs.insert(to->latenciesMs.end(), from->latenciesMs.begin(), from->latenciesMs.end());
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
