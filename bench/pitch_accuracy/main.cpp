// Benchmark: how far the embedded synthesizer's sounded pitch is from the requested frequency.
//
// Every note is sounded as the program sounds it (nearest note plus pitch bend, through TMidi and
// the program's own SynthEngine), rendered offline and measured with the pitch meter. The
// engine's own arithmetic is measured with a perfectly tuned sine soundfont, with and without
// its pitch corrections; each installed GM soundfont is then measured program by program, and
// what its samples add is the difference from the sine soundfont at the same request.
#include "sound/FrequencyRendering.h"
#include "sound/PitchMeter.h"
#include "sound/SynthEngine.h"
#include "sound/Umidi.h"
#include "tests/support/Sf2Builder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kRateHz = 48000;
constexpr int kAttackFrames = kRateHz * 3 / 20;    // 150 ms before measuring
constexpr int kMeasureFrames = kRateHz / 2;        // 500 ms measured
constexpr double kAdviceLowHz = 400.0;
constexpr double kAdviceHighHz[] = {600.0, 599.32, 500.0, 503.96, 700.0, 712.72};
constexpr double kUnsteadySpreadCents = 1.0;        // median spread above this: no one steady pitch
constexpr double kLostCents = 100.0;                // further than this: not the requested note

const char* const kGmNames[128] = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano", "Electric Piano 1",
    "Electric Piano 2", "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba",
    "Xylophone", "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion", "Nylon Guitar", "Steel Guitar", "Jazz Guitar",
    "Clean Guitar", "Muted Guitar", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics", "Acoustic Bass",
    "Finger Bass", "Pick Bass", "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs",
    "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section",
    "Synth Brass 1", "Synth Brass 2", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn",
    "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle",
    "Ocarina", "Square Lead", "Sawtooth Lead", "Calliope Lead", "Chiff Lead", "Charang Lead", "Voice Lead",
    "Fifths Lead", "Bass + Lead", "New Age Pad", "Warm Pad", "Polysynth Pad", "Choir Pad", "Bowed Pad",
    "Metallic Pad", "Halo Pad", "Sweep Pad", "Rain", "Soundtrack", "Crystal", "Atmosphere", "Brightness", "Goblins",
    "Echoes", "Sci-fi", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause",
    "Gunshot"};

struct Reading {
    bool valid = false;
    double errorCents = 0.0;
    double spreadCents = 0.0;
};

// The engine as the program's MIDI output.
class EngineDevice : public sound::MidiDevice {
public:
    explicit EngineDevice(sound::SynthEngine& engine) : m_engine(engine) {}
    int count() override { return 1; }
    sound::OpenStatus open() override { return {}; }
    int send(std::uint32_t word) override { return m_engine.send(word); }
    int close() override { return 0; }

private:
    sound::SynthEngine& m_engine;
};

class Player {
public:
    Player(const std::string& font, bool corrections) : m_engine(options(corrections)), m_device(m_engine)
    {
        m_loaded = m_engine.ok() && m_engine.loadSoundfont(font);
        m_midi = std::make_unique<TMidi>(m_device, [](int) {}, [](const std::string&) {});
    }
    bool loaded() const { return m_loaded; }
    std::string error() const { return m_engine.error(); }

    void program(int program)
    {
        m_midi->ProgramChange(1, static_cast<std::uint8_t>(program));
        m_midi->ProgramChange(2, static_cast<std::uint8_t>(program));
    }

    Reading measure(int channel, double hz)
    {
        sound::StartFrequency(*m_midi, channel, hz);
        m_engine.renderMono(kAttackFrames);
        const std::vector<float> tone = m_engine.renderMono(kMeasureFrames);
        sound::StopFrequency(*m_midi, channel, hz);
        m_engine.send(0x0078B0u + static_cast<std::uint32_t>(channel - 1));  // all sound off: no tail
        const sound::PitchReading r = sound::measurePitch(tone, kRateHz, hz);
        Reading out;
        out.errorCents = r.valid ? sound::centsBetween(r.frequencyHz, hz) : 0.0;
        out.valid = r.valid && std::fabs(out.errorCents) < kLostCents;
        out.spreadCents = r.spreadCents;
        return out;
    }

private:
    static sound::SynthEngineOptions options(bool corrections)
    {
        sound::SynthEngineOptions o;
        o.pitchCorrections = corrections;
        return o;
    }
    sound::SynthEngine m_engine;
    EngineDevice m_device;
    std::unique_ptr<TMidi> m_midi;
    bool m_loaded = false;
};

struct Stats {
    std::size_t count = 0;
    double max = 0.0;
    double p95 = 0.0;
    double median = 0.0;
};

Stats stats(std::vector<double> values)
{
    Stats s;
    for (double& v : values)
        v = std::fabs(v);
    std::sort(values.begin(), values.end());
    s.count = values.size();
    if (values.empty())
        return s;
    const auto rank = [&](double q) {
        const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
        return values[std::min(i, values.size() - 1)];
    };
    s.max = values.back();
    s.p95 = rank(0.95);
    s.median = rank(0.5);
    return s;
}

void printRow(const char* what, const Stats& s)
{
    std::printf("| %-44s | %7zu | %8.3f | %8.3f | %8.3f |\n", what, s.count, s.max, s.p95, s.median);
}

void printHeader(const char* title)
{
    std::printf("\n%s\n\n| %-44s | %7s | %8s | %8s | %8s |\n|%s|%s|%s|%s|%s|\n", title, "|error| in cents", "count",
                "max", "p95", "median", std::string(46, '-').c_str(), std::string(9, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str());
}

// The requests: the sweep, then the advice pair frequencies not already in it.
struct Requests {
    std::vector<double> hz;
    std::size_t sweepCount = 0;
    std::size_t index(double f) const
    {
        return static_cast<std::size_t>(std::find(hz.begin(), hz.end(), f) - hz.begin());
    }
};

Requests makeRequests(double stepHz)
{
    Requests r;
    for (double f = 100.0; f <= 1400.0 + 1e-9; f += stepHz)
        r.hz.push_back(f);
    r.sweepCount = r.hz.size();
    for (double f : {kAdviceLowHz, 600.0, 599.32, 500.0, 503.96, 700.0, 712.72}) {
        if (std::find(r.hz.begin(), r.hz.end(), f) == r.hz.end())
            r.hz.push_back(f);
    }
    return r;
}

// Interval errors: the advice pairs, and every pair of sweep notes at most an octave apart.
void intervalErrors(const Requests& req, const std::vector<double>& err, std::vector<double>& advice,
                    std::vector<double>& sweepPairs, const std::vector<bool>* valid = nullptr)
{
    const auto ok = [&](std::size_t i) { return valid == nullptr || (*valid)[i]; };
    const std::size_t low = req.index(kAdviceLowHz);
    for (double high : kAdviceHighHz) {
        const std::size_t h = req.index(high);
        if (ok(low) && ok(h))
            advice.push_back(err[h] - err[low]);
    }
    for (std::size_t i = 0; i < req.sweepCount; ++i) {
        for (std::size_t j = i + 1; j < req.sweepCount && req.hz[j] <= 2.0 * req.hz[i]; ++j) {
            if (ok(i) && ok(j))
                sweepPairs.push_back(err[j] - err[i]);
        }
    }
}

struct ProgramResult {
    std::vector<Reading> readings;  // one per request
};

struct ProgramSummary {
    int program = 0;  // 1-based
    double medianSpread = 0.0;
    std::size_t lost = 0;
    bool unsteady = false;
    std::vector<double> single, sampleOnly, advice, pairs;
};

ProgramSummary summarise(int index, const std::vector<Reading>& readings, const Requests& req,
                         const std::vector<double>& engineError)
{
    ProgramSummary s;
    s.program = index + 1;
    std::vector<bool> valid(readings.size());
    std::vector<double> total(readings.size()), spreads;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        valid[i] = readings[i].valid;
        total[i] = readings[i].errorCents;
        if (!valid[i]) {
            ++s.lost;
            continue;
        }
        spreads.push_back(readings[i].spreadCents);
        if (i < req.sweepCount) {
            s.single.push_back(total[i]);
            s.sampleOnly.push_back(total[i] - engineError[i]);
        }
    }
    intervalErrors(req, total, s.advice, s.pairs, &valid);
    s.medianSpread = stats(spreads).median;
    s.unsteady = s.medianSpread > kUnsteadySpreadCents || s.lost * 20 > readings.size();
    return s;
}

void append(std::vector<double>& to, const std::vector<double>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

void printPrograms(const char* title, const std::vector<const ProgramSummary*>& programs)
{
    std::printf("\n%s\n\n| program                    | spread | lost | p95 note | max note | max advice |\n"
                "|----------------------------|--------|------|----------|----------|------------|\n",
                title);
    for (const ProgramSummary* s : programs)
        std::printf("| %3d %-22s | %6.2f | %4zu | %8.2f | %8.2f | %10.2f |\n", s->program, kGmNames[s->program - 1],
                    s->medianSpread, s->lost, stats(s->single).p95, stats(s->single).max, stats(s->advice).max);
}

std::vector<std::string> installedSoundfonts()
{
    std::vector<std::string> found;
    std::set<fs::path> seen;
    const auto add = [&](const fs::path& p) {
        std::error_code ec;
        const fs::path real = fs::canonical(p, ec);
        if (!ec && fs::is_regular_file(real, ec) && seen.insert(real).second)
            found.push_back(real.string());
    };
    add("/usr/share/sounds/sf2/TimGM6mb.sf2");
    for (const char* dir : {"/usr/share/sounds/sf2", "/usr/share/sounds/sf3", "/usr/share/soundfonts"}) {
        std::error_code ec;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".sf2" || ext == ".sf3")
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            add(f);
    }
    return found;
}

void usage()
{
    std::printf("usage: pitch_accuracy [--step HZ] [--threads N] [--soundfont FILE]...\n"
                "  --step HZ        sweep step over 100..1400 Hz (default 7)\n"
                "  --threads N      rendering threads (default 2)\n"
                "  --soundfont FILE GM soundfont to measure (repeatable; default: every one installed)\n");
}

} // namespace

int main(int argc, char** argv)
{
    double stepHz = 7.0;
    int threads = 2;
    std::vector<std::string> fonts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--step" && i + 1 < argc) {
            stepHz = std::atof(argv[++i]);
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--soundfont" && i + 1 < argc) {
            fonts.emplace_back(argv[++i]);
        } else {
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    if (!(stepHz > 0.0)) {
        usage();
        return 2;
    }
    if (fonts.empty())
        fonts = installedSoundfonts();

    const auto started = std::chrono::steady_clock::now();
    const Requests req = makeRequests(stepHz);
    std::printf("Pitch accuracy of the embedded synthesizer (FluidSynth, %d Hz)\n", kRateHz);
    std::printf("Requests: 100..1400 Hz every %g Hz (%zu notes) and the advice pairs (400 Hz with 600, 599.32, 500,"
                " 503.96, 700, 712.72 Hz); velocity 95; measured over %d ms after %d ms of attack.\n",
                stepHz, req.sweepCount, kMeasureFrames * 1000 / kRateHz, kAttackFrames * 1000 / kRateHz);

    // The engine's own arithmetic: a perfectly tuned sine soundfont.
    const fs::path dir = fs::temp_directory_path() / ("sonavire-pitch-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string sine = (dir / "sine.sf2").string();
    if (!sf2::writeSineSoundFont(sine)) {
        std::fprintf(stderr, "cannot write %s\n", sine.c_str());
        return 1;
    }
    std::vector<double> engineError(req.hz.size());
    for (bool corrections : {false, true}) {
        Player player(sine, corrections);
        if (!player.loaded()) {
            std::fprintf(stderr, "sine soundfont: %s\n", player.error().c_str());
            return 1;
        }
        std::vector<double> single;
        std::vector<double> err(req.hz.size());
        for (std::size_t i = 0; i < req.hz.size(); ++i) {
            // The reference note plays on channel 1, the upper on channel 2, as in the exercise.
            err[i] = player.measure(req.hz[i] == kAdviceLowHz ? 1 : 2, req.hz[i]).errorCents;
            if (i < req.sweepCount)
                single.push_back(err[i]);
        }
        std::vector<double> advice, pairs;
        intervalErrors(req, err, advice, pairs);
        printHeader(corrections ? "Engine arithmetic, sine soundfont, with the pitch corrections (as shipped)"
                                : "Engine arithmetic, sine soundfont, FluidSynth as it comes (no corrections)");
        printRow("single notes", stats(single));
        printRow("intervals: advice pairs", stats(advice));
        printRow("intervals: sweep pairs within an octave", stats(pairs));
        if (corrections)
            engineError = err;
    }
    fs::remove_all(dir);

    for (const std::string& font : fonts) {
        const auto fontStarted = std::chrono::steady_clock::now();
        std::vector<ProgramResult> results(128);
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                Player player(font, true);
                if (!player.loaded()) {
                    if (!failed.exchange(true))
                        std::fprintf(stderr, "%s: %s\n", font.c_str(), player.error().c_str());
                    return;
                }
                for (int p = next++; p < 128; p = next++) {
                    player.program(p + 1);
                    auto& readings = results[static_cast<std::size_t>(p)].readings;
                    for (std::size_t i = 0; i < req.hz.size(); ++i)
                        readings.push_back(player.measure(req.hz[i] == kAdviceLowHz ? 1 : 2, req.hz[i]));
                }
            });
        }
        for (auto& w : workers)
            w.join();
        if (failed)
            continue;

        std::printf("\n## %s\n", font.c_str());
        std::vector<ProgramSummary> summaries;
        for (int p = 0; p < 128; ++p)
            summaries.push_back(summarise(p, results[static_cast<std::size_t>(p)].readings, req, engineError));

        std::vector<double> steadyTotal, steadySample, steadyAdvice, steadyPairs, unsteadyTotal, unsteadyAdvice;
        std::vector<const ProgramSummary*> steady, unsteady, percussive;
        for (const ProgramSummary& s : summaries) {
            if (s.program > 112) {
                percussive.push_back(&s);
            } else if (s.unsteady) {
                unsteady.push_back(&s);
                append(unsteadyTotal, s.single);
                append(unsteadyAdvice, s.advice);
            } else {
                steady.push_back(&s);
                append(steadyTotal, s.single);
                append(steadySample, s.sampleOnly);
                append(steadyAdvice, s.advice);
                append(steadyPairs, s.pairs);
            }
        }
        char title[160];
        std::snprintf(title, sizeof title, "Steady melodic programs (%zu of 112)", steady.size());
        printHeader(title);
        printRow("single notes: total", stats(steadyTotal));
        printRow("single notes: the soundfont's samples alone", stats(steadySample));
        printRow("intervals: advice pairs", stats(steadyAdvice));
        printRow("intervals: sweep pairs within an octave", stats(steadyPairs));
        const ProgramSummary& piano = summaries.front();
        std::snprintf(title, sizeof title, "Program 1 (Acoustic Grand Piano, %s)", piano.unsteady ? "unsteady" : "steady");
        printHeader(title);
        printRow("single notes: total", stats(piano.single));
        printRow("single notes: the soundfont's samples alone", stats(piano.sampleOnly));
        printRow("intervals: advice pairs", stats(piano.advice));
        printRow("intervals: sweep pairs within an octave", stats(piano.pairs));
        std::snprintf(title, sizeof title, "Melodic programs without one steady pitch (%zu of 112)", unsteady.size());
        printHeader(title);
        printRow("single notes: total", stats(unsteadyTotal));
        printRow("intervals: advice pairs", stats(unsteadyAdvice));

        std::printf("\nPer program, |error| in cents. spread: median over the notes of each note's pitch spread during"
                    " the measurement; lost: notes with no pitch within %g cents of the request; advice: largest"
                    " advice-pair interval error.\n",
                    kLostCents);
        std::sort(steady.begin(), steady.end(), [](const ProgramSummary* a, const ProgramSummary* b) {
            return stats(a->single).p95 > stats(b->single).p95;
        });
        steady.resize(std::min<std::size_t>(steady.size(), 10));
        printPrograms("The ten most out of tune steady programs", steady);
        char rule[160];
        std::snprintf(rule, sizeof rule,
                      "Melodic programs without one steady pitch (median spread above %.1f cent, or over 5%% of notes"
                      " lost)",
                      kUnsteadySpreadCents);
        printPrograms(rule, unsteady);
        printPrograms("Percussive and sound-effect programs 113..128 (no one pitch expected)", percussive);
        std::printf("\n(%s measured in %.0f s)\n", fs::path(font).filename().c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - fontStarted).count());
    }
    std::printf("\nTotal run time: %.0f s with %d threads\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), threads);
    return 0;
}
