// Figures of the steady-pitch detector per material: accuracy p95, octave errors, latency after the steady part ends,
// CPU.
//
//   sing_bench [--notes N] [--detail] [--only TEXT] [--shift-soundfont FILE]... [--recordings DIR]...
//
// N notes per made-up material (default 100). The shift test reads each note of the soundfonts'
// instruments and each WAV recording under the folders given, then the same note resampled by a
// known ratio: the change read minus the shift cancels the sample's own tuning and drift.
//
// Each note is fed in blocks of 480 samples (10 ms, the capture's fragment), then silence until
// the detector decides (a note said indiscernable, hidden in a reference held, is no miss). Accuracy: |reading - known
// pitch| in cents (the vibrato's centre with a vibrato; for the synthesizer's instruments the pitch its plain note
// sounds, read offline over its held part). An octave error is a reading more than 600 cents off. Latency: from the end
// of the steady part (the note-off) to the end of the block that decided, plus that block's CPU time. CPU: the
// detector's thread time over the audio's duration while a note is listened to.
#include "bench/sing/ShiftTest.h"
#include "listen/SteadyPitch.h"
#include "sound/synth/PitchMeter.h"
#include "tests/support/SungMaterial.h"
#include "tests/support/SynthMaterial.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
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
    std::map<listen::Rejection, int> said; ///< the rejections by their reason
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
        ++f.said[r.rejection];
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

// The window's words for each reason.
const char* const kWords[]
    = {"", "Silence", "Bruit", "Note instable", "Indiscernable", "Note trop grave", "Note trop aiguë"};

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
    // No latency where the note's end is not known (a recording cut while it sounds).
    char latency[96] = "latency -";
    if (!f.latenciesMs.empty())
        std::snprintf(latency, sizeof latency, "latency p50 %5.1f ms p95 %5.1f ms max %5.1f ms",
                      percentile(f.latenciesMs, 0.5), percentile(f.latenciesMs, 0.95), percentile(f.latenciesMs, 1.0));
    std::printf("%-28s notes %4d  p50 %6.3f c  p95 %6.3f c  max %7.3f c  octave errors %d  rejected %d "
                "(indiscernable %d)  %s  CPU %5.2f %%",
                name, notes, percentile(f.errors, 0.5), p95, percentile(f.errors, 1.0), f.octaveErrors, f.rejected,
                f.masked, latency, 100.0 * f.cpuSeconds / std::max(1e-9, f.audioSeconds));
    if (goalCents > 0)
        std::printf("  goal p95 <= %.1f c: %s", goalCents,
                    p95 <= goalCents && f.rejected == f.masked ? "met" : "MISSED");
    for (const auto& [why, count] : f.said)
        std::printf("  [%d said %s]", count, kWords[static_cast<int>(why)]);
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

// The shift test on one note: read as it is, then resampled higher or lower by each shift. The
// figures are |change read - shift|; an octave error is the note as it is read more than 600 cents
// off knownHz (0: unknown), or a change more than 600 cents off the shift.
constexpr double kShiftsCents[] = {-70.0, -30.0, 20.0, 55.0};

void shiftTest(const std::vector<float>& samples, std::size_t steadyEnd, double rateHz, double knownHz, Figures& asIs,
               Figures& shifted)
{
    listen::SteadyPitchOptions options;
    options.sampleRateHz = rateHz;
    listen::SteadyPitchDetector detector(options);
    Figures first;
    measure(detector, samples, steadyEnd, knownHz > 0.0 ? knownHz : 1.0, rateHz, first);
    const listen::SteadyPitchResult r = detector.result();
    if (knownHz > 0.0) {
        asIs.octaveErrors += first.octaveErrors;
        asIs.errors.insert(asIs.errors.end(), first.errors.begin(), first.errors.end());
    }
    asIs.rejected += first.rejected;
    for (const auto& [why, count] : first.said)
        asIs.said[why] += count;
    asIs.cpuSeconds += first.cpuSeconds;
    asIs.audioSeconds += first.audioSeconds;
    if (r.rejection != listen::Rejection::None)
        return;
    for (const double shift : kShiftsCents) {
        const double ratio = std::exp2(shift / 1200.0);
        const std::vector<float> moved = bench::resampleHigher(samples, ratio);
        measure(detector, moved, static_cast<std::size_t>(static_cast<double>(steadyEnd) / ratio),
                r.frequencyHz * ratio, rateHz, shifted);
    }
}

// The pitch a recording's file name gives: "054-F#.wav" under a folder whose name ends in the
// stop's footage ("Montre8", "Octavin2"): MIDI key 54 sounding at 8' (as written) or 2' (two
// octaves up). 0 when the name says nothing.
double nominalHz(const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    const std::string folder = file.parent_path().filename().string();
    if (name.size() < 4 || !std::isdigit(static_cast<unsigned char>(name[0])) || name[3] != '-')
        return 0.0;
    std::size_t digits = folder.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(folder[digits - 1])))
        --digits;
    const double footage = digits < folder.size() ? std::atof(folder.c_str() + digits) : 8.0;
    if (!(footage > 0.0))
        return 0.0;
    return 440.0 * std::exp2((std::atoi(name.c_str()) - 69) / 12.0) * 8.0 / footage;
}

void shiftRecordings(const std::string& folder, Totals& totals)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".wav")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    Figures asIs;
    Figures shifted;
    Figures outside;
    int outsideSaid = 0;
    for (const auto& file : files) {
        const std::optional<bench::MonoSound> sound = bench::readWavMono(file.string());
        if (!sound || sound->samples.size() < static_cast<std::size_t>(sound->rateHz))
            continue;
        // The first 2.5 s of the recording, a 20 ms fade, then silence.
        std::vector<float> samples(sound->samples.begin(),
                                   sound->samples.begin()
                                       + static_cast<std::ptrdiff_t>(
                                           std::min(sound->samples.size(),
                                                    static_cast<std::size_t>(2.5 * sound->rateHz))));
        // Brought to a peak of half the full scale, as a microphone's gain is set: some pipes were
        // recorded 50 dB under it, under the detector's silence level.
        float peak = 0.0F;
        for (const float x : samples)
            peak = std::max(peak, std::fabs(x));
        if (peak > 0.0F) {
            for (float& x : samples)
                x *= 0.5F / peak;
        }
        const auto fade = static_cast<std::size_t>(0.02 * sound->rateHz);
        for (std::size_t n = 0; n < fade && n < samples.size(); ++n)
            samples[samples.size() - 1 - n] *= static_cast<float>(n) / static_cast<float>(fade);
        const std::size_t steadyEnd = samples.size();
        samples.resize(samples.size() + static_cast<std::size_t>(0.3 * sound->rateHz), 0.0F);
        const double nominal = nominalHz(file);
        // Not a note (an organ's stop action, its motor): nothing to read.
        if (!(nominal > 0.0))
            continue;
        if ((nominal < 55.0 * 0.97 || nominal > 2000.0 * 1.03)) {
            // Past the range judged: to be said so.
            listen::SteadyPitchOptions options;
            options.sampleRateHz = sound->rateHz;
            listen::SteadyPitchDetector detector(options);
            measure(detector, samples, steadyEnd, nominal, sound->rateHz, outside);
            const listen::Rejection r = detector.result().rejection;
            if (r == (nominal < 55.0 ? listen::Rejection::TooLow : listen::Rejection::TooHigh))
                ++outsideSaid;
            continue;
        }
        shiftTest(samples, steadyEnd, sound->rateHz, nominal, asIs, shifted);
    }
    shifted.latenciesMs.clear();
    std::printf("recordings under %s: %zu files\n", folder.c_str(), files.size());
    // The organ's own tuning is not 440 Hz equal: "p95" there is the distance to the name's pitch.
    print("  as they are, vs the name", asIs, 0.0, totals);
    print("  shifted: change - shift", shifted, 1.0, totals);
    std::printf("  %-26s notes %4d  said too low or too high %d\n", "past the range",
                static_cast<int>(outside.errors.size()) + outside.octaveErrors + outside.rejected, outsideSaid);
}

void shiftSoundfont(const std::string& file, int perInstrument, Totals& totals)
{
    sound::SynthEngine engine;
    if (!engine.loadSoundfont(file)) {
        std::printf("shift test on %s: %s\n", file.c_str(), engine.error().c_str());
        return;
    }
    std::printf("shift test on %s\n", file.c_str());
    Figures allAsIs;
    Figures allShifted;
    for (const material::Instrument& instrument : material::kInstruments) {
        Figures asIs;
        Figures shifted;
        for (int n = 0; n < perInstrument; ++n) {
            const double hz
                = instrument.lowHz * std::pow(instrument.highHz / instrument.lowHz, (n + 0.5) / perInstrument);
            const material::InstrumentNote note = material::renderInstrumentNote(engine, instrument.program, hz);
            shiftTest(note.samples, note.steadyEnd, engine.sampleRateHz(), note.soundedHz, asIs, shifted);
        }
        print((std::string("  ") + instrument.name + ", as it is").c_str(), asIs, 0.0, totals);
        print((std::string("  ") + instrument.name + ", shifted").c_str(), shifted, 1.0, totals);
        for (auto [from, to] : {std::pair{&asIs, &allAsIs}, std::pair{&shifted, &allShifted}}) {
            to->errors.insert(to->errors.end(), from->errors.begin(), from->errors.end());
            to->octaveErrors += from->octaveErrors;
            to->rejected += from->rejected;
            for (const auto& [why, count] : from->said)
                to->said[why] += count;
            to->cpuSeconds += from->cpuSeconds;
            to->audioSeconds += from->audioSeconds;
        }
    }
    Totals ignored;
    print("  all, as they are", allAsIs, 0.0, ignored);
    print("  all, shifted: change - shift", allShifted, 1.0, ignored);
}

int main(int argc, char** argv)
{
    int notes = 100;
    bool detail = false;
    std::vector<std::string> shiftSoundfonts;
    std::vector<std::string> recordings;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--notes") == 0 && i + 1 < argc)
            notes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--detail") == 0)
            detail = true;
        else if (std::strcmp(argv[i], "--shift-soundfont") == 0 && i + 1 < argc)
            shiftSoundfonts.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--recordings") == 0 && i + 1 < argc)
            recordings.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
    }
    // --only TEXT: the made-up materials whose name holds TEXT, and no instruments.
    const auto wanted = [&](const char* name) { return only.empty() || std::strstr(name, only.c_str()) != nullptr; };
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
        {"pure tones", 0.5, 1, 0, INFINITY},
        {"harmonic tones", 0.5, 8, 0, INFINITY},
        {"harmonic, vibrato +-30 c", 2.0, 8, 30, INFINITY},
        {"harmonic, noise 20 dB", 1.0, 8, 0, 20},
        {"harmonic, vibrato, noise", 2.0, 8, 30, 20},
        {"noise, a 5 ms break", 1.0, 8, 0, 20, 5},
        {"vibrato, noise, 5 ms break", 2.0, 8, 30, 20, 5},
    };
    // The notes with a break are drawn apart, so that the other materials stay as they were.
    std::mt19937 breaks(20261219);
    for (const auto& kind : kinds) {
        if (!wanted(kind.name))
            continue;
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

    // Voices: wide vibrato, a pitch that wanders, jitter, shimmer, breath and a room's reverb; the
    // range's edges and tones past them. Drawn from a generator of their own.
    std::mt19937 voices(20270101);
    const auto logUniform = [&](double low, double high) { return low * std::pow(high / low, unit(voices)); };
    const auto uniform = [&](double low, double high) { return low + (high - low) * unit(voices); };
    const struct {
        const char* name;
        double goal; ///< p95, cents (0: none, octave errors only)
        std::function<void(material::NoteShape&)> draw;
        bool againstHeldMean = false; ///< the known pitch is the held part's mean (a wander), not the centre
    } voiceKinds[] = {
        {"vibrato +-50-100 c, 4-8 Hz", 2.0,
         [&](material::NoteShape& s) {
             s.hz = logUniform(65.41, 1400.0);
             s.harmonics = 8;
             s.vibratoCents = uniform(50.0, 100.0);
             s.vibratoHz = uniform(4.0, 8.0);
         }},
        {"vibrato +-100 c, 4-8 Hz", 2.0,
         [&](material::NoteShape& s) {
             s.hz = logUniform(65.41, 1400.0);
             s.harmonics = 8;
             s.vibratoCents = 100.0;
             s.vibratoHz = uniform(4.0, 8.0);
         }},
        {"vibrato +-100 c, noise 20 dB", 2.0,
         [&](material::NoteShape& s) {
             s.hz = logUniform(65.41, 1400.0);
             s.harmonics = 8;
             s.vibratoCents = 100.0;
             s.vibratoHz = uniform(4.0, 8.0);
             s.snrDb = 20.0;
         }},
        {"wander +-6-10 c, 1.5-3 Hz", 1.0,
         [&](material::NoteShape& s) {
             s.hz = logUniform(65.41, 1400.0);
             s.harmonics = 8;
             s.wanderCents = uniform(6.0, 10.0);
             s.wanderHz = uniform(1.5, 3.0);
         },
         true},
        {"wander, noise 20 dB", 1.0,
         [&](material::NoteShape& s) {
             s.hz = logUniform(65.41, 1400.0);
             s.harmonics = 8;
             s.wanderCents = uniform(6.0, 10.0);
             s.wanderHz = uniform(1.5, 3.0);
             s.snrDb = 20.0;
         },
         true},
        {"voices: jitter, shimmer, breath, reverb", 2.0,
         [&](material::NoteShape& s) {
             s.hz = logUniform(82.41, 800.0);
             s.harmonics = 10;
             s.vibratoCents = uniform(30.0, 100.0);
             s.vibratoHz = uniform(4.5, 7.0);
             s.jitterPercent = uniform(0.2, 0.8);
             s.shimmerPercent = uniform(2.0, 6.0);
             s.breathDb = uniform(-35.0, -20.0);
             s.reverbSeconds = uniform(0.4, 2.0);
             s.reverbDb = uniform(-15.0, -6.0);
         }},
        {"high voices 637-799 Hz, reverb", 0.0,
         [&](material::NoteShape& s) {
             s.hz = uniform(637.0, 799.0);
             s.harmonics = 4 + static_cast<int>(3 * unit(voices));
             s.vibratoCents = uniform(50.0, 100.0);
             s.vibratoHz = uniform(5.0, 7.0);
             s.jitterPercent = 0.5;
             s.shimmerPercent = 4.0;
             s.breathDb = -25.0;
             s.reverbSeconds = uniform(1.0, 2.5);
             s.reverbDb = uniform(-6.0, 0.0);
         }},
        {"range edges 55-60 Hz, 1.8-2 kHz", 0.5,
         [&](material::NoteShape& s) {
             s.hz = unit(voices) < 0.5 ? uniform(55.0, 60.0) : uniform(1800.0, 2000.0);
             s.harmonics = 1 + static_cast<int>(4 * unit(voices));
         }},
    };
    for (const auto& kind : voiceKinds) {
        if (!wanted(kind.name))
            continue;
        Figures f;
        for (int n = 0; n < notes; ++n) {
            material::NoteShape shape;
            kind.draw(shape);
            shape.seed = static_cast<std::uint32_t>(n + 1);
            shape.attackMs = 40 + static_cast<int>(80 * unit(voices));
            const material::Note note = material::makeNote(shape);
            measure(detector, note.samples, note.steadyEnd, kind.againstHeldMean ? note.heldMeanHz : note.centreHz,
                    material::kRateHz, f);
        }
        print(kind.name, f, kind.goal, totals);
    }
    if (wanted("past the range")) {
        // Tones past the range: said too low or too high, never noise nor a verdict (under the
        // tracker's reach, 47 Hz, when it gives up).
        Figures f;
        int outside = 0;
        for (int n = 0; n < notes; ++n) {
            material::NoteShape shape;
            const bool low = unit(voices) < 0.5;
            shape.hz = low ? uniform(30.0, 52.0) : uniform(2150.0, 3500.0);
            shape.harmonics = 1 + static_cast<int>(4 * unit(voices));
            shape.seed = static_cast<std::uint32_t>(n + 1);
            const material::Note note = material::makeNote(shape);
            measure(detector, note.samples, note.steadyEnd, shape.hz, material::kRateHz, f);
            const listen::Rejection r = detector.result().rejection;
            if (r == (low ? listen::Rejection::TooLow : listen::Rejection::TooHigh))
                ++outside;
        }
        std::printf("%-28s notes %4d  said too low or too high %d, judged %d, other words %d  goal all said out of "
                    "range: %s\n",
                    "past the range 30-52 Hz, 2.15-3.5 kHz", notes, outside,
                    static_cast<int>(f.errors.size()) + f.octaveErrors,
                    notes - outside - static_cast<int>(f.errors.size()) - f.octaveErrors,
                    outside == notes ? "met" : "MISSED");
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
        if (!wanted(kind.name))
            continue;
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

    if (!only.empty()) {
        // The instruments are left out.
    } else if (!std::filesystem::exists(material::kTimGm6mb)) {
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
    for (const std::string& file : shiftSoundfonts)
        shiftSoundfont(file, std::max(3, notes / 10), totals);
    for (const std::string& folder : recordings)
        shiftRecordings(folder, totals);
    std::printf("octave errors: %d in %d notes: goal 0: %s\n", totals.octaveErrors, totals.notes,
                totals.octaveErrors == 0 ? "met" : "MISSED");
    return 0;
}
