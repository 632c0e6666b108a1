// Benchmark: how far the embedded synthesizer's sounded pitch is from the requested frequency, before and after calibration.
//
// Every note is sounded as the program sounds it (nearest note plus pitch bend, through TMidi and
// the program's own SynthEngine), rendered offline and measured with the pitch meter. The
// engine's own arithmetic is measured with a perfectly tuned sine soundfont, with and without
// its pitch corrections; each installed GM soundfont is then measured program by program, and
// what its samples add is the difference from the sine soundfont at the same request. Each
// program is then calibrated as the program calibrates it (an offline engine of its own, the
// cache's file format) and measured again with the calibration on channels 1 and 2.
#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/Umidi.h"
#include "sound/synth/Calibration.h"
#include "sound/synth/CalibrationCache.h"
#include "sound/synth/PitchMeter.h"
#include "sound/synth/SynthEngine.h"
#include "tests/support/Sf2Builder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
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

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
    sound::SendResult send(std::uint32_t word) override { return m_engine.send(word); }
    int close() override { return 0; }

private:
    sound::SynthEngine& m_engine;
};

class Player {
public:
    Player(const std::string& font, const sound::SynthEngineOptions& options) : m_engine(options), m_device(m_engine)
    {
        m_loaded = m_engine.ok() && m_engine.loadSoundfont(font);
        m_midi = std::make_unique<TMidi>(m_device, [](int) {}, [](const std::string&) {});
    }
    bool loaded() const { return m_loaded; }
    std::string error() const { return m_engine.error(); }
    sound::SynthEngine& engine() { return m_engine; }

    void program(int program)
    {
        m_midi->ProgramChange(1, static_cast<std::uint8_t>(program));
        m_midi->ProgramChange(2, static_cast<std::uint8_t>(program));
    }

    void offsets(const sound::KeyOffsets& offsets)
    {
        for (int channel : sound::SynthEngine::kTunedChannels)
            m_engine.setKeyOffsets(channel, offsets);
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

void printCompareHeader(const char* title)
{
    std::printf("\n%s\n\n| %-52s | %7s | %7s | %7s | %7s | %7s | %7s | %7s |\n"
                "|------------------------------------------------------|---------|---------|---------|---------|"
                "---------|---------|---------|\n",
                title, "|error| in cents", "count", "max", "p95", "median", "max", "p95", "median");
}

void printCompareRow(const std::string& what, const Stats& before, const Stats& after)
{
    std::printf("| %-52s | %7zu | %7.3f | %7.3f | %7.3f | %7.3f | %7.3f | %7.3f |\n", what.c_str(), before.count,
                before.max, before.p95, before.median, after.max, after.p95, after.median);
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

std::vector<Reading> measureAll(Player& player, const Requests& req)
{
    std::vector<Reading> readings;
    // The reference note plays on channel 1, the upper on channel 2, as in the exercise.
    for (double hz : req.hz)
        readings.push_back(player.measure(hz == kAdviceLowHz ? 1 : 2, hz));
    return readings;
}

struct ProgramSummary {
    int program = 0;  // 1-based
    double medianSpread = 0.0;
    std::size_t lost = 0;
    bool unsteady = false;
    std::vector<double> single, sampleOnly, advice, pairs;
    // The same, only notes whose key the calibration found to have one steady pitch.
    std::vector<double> steadyKeySingle, steadyKeyAdvice, steadyKeyPairs;
};

ProgramSummary summarise(int index, const std::vector<Reading>& readings, const Requests& req,
                         const std::vector<double>& engineError, const sound::ProgramCalibration* calibration)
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
    if (calibration != nullptr) {
        std::vector<bool> steadyKey(readings.size());
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const auto key = static_cast<std::size_t>(sound::FrequencyToNote(req.hz[i]).note);
            steadyKey[i] = valid[i] && calibration->status[key] == sound::KeyStatus::Steady;
            if (steadyKey[i] && i < req.sweepCount)
                s.steadyKeySingle.push_back(total[i]);
        }
        intervalErrors(req, total, s.steadyKeyAdvice, s.steadyKeyPairs, &steadyKey);
    }
    s.medianSpread = stats(spreads).median;
    s.unsteady = s.medianSpread > kUnsteadySpreadCents || s.lost * 20 > readings.size();
    return s;
}

void append(std::vector<double>& to, const std::vector<double>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// One program of one soundfont: its calibration and what it cost, and the notes before and after.
struct ProgramRun {
    std::optional<sound::ProgramCalibration> calibration;
    double calibrationCpuS = 0.0;
    double calibrationWallS = 0.0;
    std::vector<Reading> before, after;
};

// The sets of readings of a group of programs, before or after.
struct Group {
    std::vector<double> single, sampleOnly, advice, pairs, steadyKeySingle, steadyKeyAdvice, steadyKeyPairs;
    void add(const ProgramSummary& s)
    {
        append(single, s.single);
        append(sampleOnly, s.sampleOnly);
        append(advice, s.advice);
        append(pairs, s.pairs);
        append(steadyKeySingle, s.steadyKeySingle);
        append(steadyKeyAdvice, s.steadyKeyAdvice);
        append(steadyKeyPairs, s.steadyKeyPairs);
    }
};

void printGroup(const char* title, const Group& before, const Group& after, bool withSamples)
{
    printCompareHeader(title);
    printCompareRow("single notes", stats(before.single), stats(after.single));
    if (withSamples)
        printCompareRow("single notes: the soundfont's samples alone", stats(before.sampleOnly), stats(after.sampleOnly));
    printCompareRow("intervals: advice pairs", stats(before.advice), stats(after.advice));
    printCompareRow("intervals: sweep pairs within an octave", stats(before.pairs), stats(after.pairs));
    if (!after.steadyKeySingle.empty()) {
        printCompareRow("keys found steady: single notes", stats(before.steadyKeySingle), stats(after.steadyKeySingle));
        printCompareRow("keys found steady: advice pairs", stats(before.steadyKeyAdvice), stats(after.steadyKeyAdvice));
        printCompareRow("keys found steady: sweep pairs within an octave", stats(before.steadyKeyPairs),
                        stats(after.steadyKeyPairs));
    }
}

std::string keyFlags(const sound::ProgramCalibration& c)
{
    std::string text;
    const auto add = [&](sound::KeyStatus s, const char* what) {
        if (const int n = c.count(s); n > 0)
            text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(sound::KeyStatus::Unsteady, "unsteady");
    add(sound::KeyStatus::Silent, "silent");
    add(sound::KeyStatus::NoPitch, "no pitch");
    return text.empty() ? "-" : text;
}

void printPrograms(const char* title, const std::vector<const ProgramSummary*>& before,
                   const std::vector<ProgramSummary>& after, const std::vector<ProgramRun>& runs)
{
    std::printf("\n%s\n\n| program                    | spread | lost | before: p95 note | p95 pairs | after: p95 note "
                "| p95 pairs | max pairs | max advice | flagged keys (of 61)                |\n"
                "|----------------------------|--------|------|------------------|-----------|-----------------|"
                "-----------|-----------|------------|-------------------------------------|\n",
                title);
    for (const ProgramSummary* s : before) {
        const auto i = static_cast<std::size_t>(s->program - 1);
        const ProgramSummary& a = after[i];
        const auto& c = runs[i].calibration;
        std::printf("| %3d %-22s | %6.2f | %4zu | %16.2f | %9.2f | %15.2f | %9.2f | %9.2f | %10.2f | %-35s |\n",
                    s->program, kGmNames[s->program - 1], s->medianSpread, s->lost, stats(s->single).p95,
                    stats(s->pairs).p95, stats(a.single).p95, stats(a.pairs).p95, stats(a.pairs).max,
                    stats(a.advice).max, c ? keyFlags(*c).c_str() : "not calibrated");
    }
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
    std::printf("usage: pitch_accuracy [--step HZ] [--threads N] [--dither CENTS] [--soundfont FILE]...\n"
                "  --step HZ        sweep step over 100..1400 Hz (default 7)\n"
                "  --threads N      rendering threads (default 2)\n"
                "  --dither CENTS   depth of the dither vibrato on channels 1 and 2 (default: as shipped, %g)\n"
                "  --soundfont FILE GM soundfont to measure (repeatable; default: every one installed)\n",
                sound::SynthEngineOptions{}.ditherCents);
}

struct EngineRun {
    const char* title;
    bool corrections;
    double ditherCents;
};

// The engine's own arithmetic: a perfectly tuned sine soundfont. Returns the error of each
// request with the options given (the shipped ones), which the soundfonts' figures subtract.
std::optional<std::vector<double>> engineArithmetic(const Requests& req, const sound::SynthEngineOptions& shipped)
{
    const fs::path dir = fs::temp_directory_path() / ("sonavire-pitch-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string sine = (dir / "sine.sf2").string();
    if (!sf2::writeSineSoundFont(sine)) {
        std::fprintf(stderr, "cannot write %s\n", sine.c_str());
        return std::nullopt;
    }
    char shippedTitle[160];
    std::snprintf(shippedTitle, sizeof shippedTitle,
                  "Engine arithmetic, sine soundfont, with the pitch corrections and a %g cent dither vibrato",
                  shipped.ditherCents);
    std::vector<EngineRun> runs = {
        {"Engine arithmetic, sine soundfont, FluidSynth as it comes (no corrections)", false, 0.0},
        {"Engine arithmetic, sine soundfont, with the pitch corrections, no dither vibrato", true, 0.0},
    };
    if (shipped.ditherCents != 0.0)
        runs.push_back({shippedTitle, true, shipped.ditherCents});
    std::vector<double> shippedError;
    for (const EngineRun& run : runs) {
        sound::SynthEngineOptions options = shipped;
        options.pitchCorrections = run.corrections;
        options.ditherCents = run.ditherCents;
        Player player(sine, options);
        if (!player.loaded()) {
            std::fprintf(stderr, "sine soundfont: %s\n", player.error().c_str());
            return std::nullopt;
        }
        std::vector<double> err;
        for (const Reading& r : measureAll(player, req))
            err.push_back(r.errorCents);
        const std::vector<double> single(err.begin(), err.begin() + static_cast<std::ptrdiff_t>(req.sweepCount));
        std::vector<double> advice, pairs;
        intervalErrors(req, err, advice, pairs);
        printHeader(run.title);
        printRow("single notes", stats(single));
        printRow("intervals: advice pairs", stats(advice));
        printRow("intervals: sweep pairs within an octave", stats(pairs));
        // The last run is the engine as shipped.
        shippedError = err;
    }
    fs::remove_all(dir);
    return shippedError;
}

void measureSoundfont(const std::string& font, const Requests& req, const std::vector<double>& engineError,
                      const sound::SynthEngineOptions& options, int threads)
{
    const auto fontStarted = std::chrono::steady_clock::now();
    sound::CalibrationSettings settings;
    settings.engine = options;

    // What the program does once per soundfont: identify it by its content, load it into the
    // calibration's own engine.
    double cpu = threadCpuSeconds();
    auto wall = std::chrono::steady_clock::now();
    const std::optional<sound::SoundfontId> id = sound::identifySoundfont(font);
    const double idCpuS = threadCpuSeconds() - cpu;
    const double idWallS = secondsSince(wall);
    if (!id) {
        std::fprintf(stderr, "%s: cannot read\n", font.c_str());
        return;
    }
    const fs::path cacheDir = fs::temp_directory_path() / ("sonavire-pitch-cache-" + std::to_string(::getpid()));
    const sound::CalibrationCache cache(cacheDir);

    std::vector<ProgramRun> runs(128);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<double> loadCpuS(static_cast<std::size_t>(threads), 0.0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            Player player(font, options);
            const double c0 = threadCpuSeconds();
            sound::SynthEngineOptions offlineOptions = options;
            offlineOptions.dynamicSampleLoading = true;
            offlineOptions.polyphony = 16;
            sound::SynthEngine offline(offlineOptions);
            const bool offlineLoaded = offline.ok() && offline.loadSoundfont(font);
            loadCpuS[static_cast<std::size_t>(t)] = threadCpuSeconds() - c0;
            if (!player.loaded() || !offlineLoaded) {
                if (!failed.exchange(true))
                    std::fprintf(stderr, "%s: %s\n", font.c_str(),
                                 (player.loaded() ? offline : player.engine()).error().c_str());
                return;
            }
            for (int p = next++; p < 128; p = next++) {
                ProgramRun& run = runs[static_cast<std::size_t>(p)];
                player.program(p + 1);
                player.offsets({});
                if (const auto preset = player.engine().channelPreset(0)) {
                    const double c = threadCpuSeconds();
                    const auto w = std::chrono::steady_clock::now();
                    run.calibration = sound::measureProgram(offline, *preset, settings);
                    run.calibrationCpuS = threadCpuSeconds() - c;
                    run.calibrationWallS = secondsSince(w);
                    if (run.calibration)
                        cache.store(*id, settings, *run.calibration);
                }
                run.before = measureAll(player, req);
                if (run.calibration) {
                    player.offsets(run.calibration->offsets);
                    run.after = measureAll(player, req);
                    player.offsets({});
                } else {
                    run.after = run.before;
                }
            }
        });
    }
    for (auto& w : workers)
        w.join();
    if (failed)
        return;

    std::printf("\n## %s\n", font.c_str());
    std::vector<ProgramSummary> before, after;
    for (int p = 0; p < 128; ++p) {
        const ProgramRun& run = runs[static_cast<std::size_t>(p)];
        const sound::ProgramCalibration* calibration = run.calibration ? &*run.calibration : nullptr;
        before.push_back(summarise(p, run.before, req, engineError, calibration));
        after.push_back(summarise(p, run.after, req, engineError, calibration));
    }

    // Steadiness is judged on the uncalibrated notes, so both columns hold the same programs.
    Group steadyBefore, steadyAfter, unsteadyBefore, unsteadyAfter;
    std::vector<const ProgramSummary*> steady, unsteady, percussive;
    for (std::size_t i = 0; i < 128; ++i) {
        const ProgramSummary& s = before[i];
        if (s.program > 112) {
            percussive.push_back(&s);
        } else if (s.unsteady) {
            unsteady.push_back(&s);
            unsteadyBefore.add(s);
            unsteadyAfter.add(after[i]);
        } else {
            steady.push_back(&s);
            steadyBefore.add(s);
            steadyAfter.add(after[i]);
        }
    }
    char title[200];
    std::snprintf(title, sizeof title,
                  "Steady melodic programs (%zu of 112): before calibration (first three columns), after (last three)",
                  steady.size());
    printGroup(title, steadyBefore, steadyAfter, true);
    Group pianoBefore, pianoAfter;
    pianoBefore.add(before.front());
    pianoAfter.add(after.front());
    std::snprintf(title, sizeof title, "Program 1 (Acoustic Grand Piano, %s): before, after",
                  before.front().unsteady ? "unsteady" : "steady");
    printGroup(title, pianoBefore, pianoAfter, true);
    std::snprintf(title, sizeof title, "Melodic programs without one steady pitch (%zu of 112): before, after",
                  unsteady.size());
    printGroup(title, unsteadyBefore, unsteadyAfter, false);

    // The calibration's cost.
    std::vector<double> cpuS, wallS;
    std::size_t calibrated = 0;
    std::vector<int> flagged;
    for (std::size_t i = 0; i < 128; ++i) {
        if (!runs[i].calibration)
            continue;
        ++calibrated;
        cpuS.push_back(runs[i].calibrationCpuS);
        wallS.push_back(runs[i].calibrationWallS);
        if (!runs[i].calibration->steady())
            flagged.push_back(static_cast<int>(i) + 1);
    }
    std::uintmax_t cacheBytes = 0;
    std::size_t cacheFiles = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cacheDir, ec)) {
        cacheBytes += entry.file_size(ec);
        ++cacheFiles;
    }
    // Reading every program back, as a second start does.
    cpu = threadCpuSeconds();
    std::size_t reread = 0;
    for (std::size_t i = 0; i < 128; ++i) {
        if (runs[i].calibration && cache.load(*id, settings, runs[i].calibration->preset))
            ++reread;
    }
    const double rereadCpuS = threadCpuSeconds() - cpu;
    fs::remove_all(cacheDir, ec);
    const Stats cpuStats = stats(cpuS);
    const Stats wallStats = stats(wallS);
    double cpuTotal = 0.0;
    for (double c : cpuS)
        cpuTotal += c;
    std::printf("\nCalibration (keys %d..%d, %d ms attack, %d ms measured), %zu of 128 programs calibrated:\n",
                settings.firstKey, settings.lastKey, settings.attackFrames * 1000 / kRateHz,
                settings.measureFrames * 1000 / kRateHz, calibrated);
    std::printf("- per program, CPU seconds of one core: max %.3f, p95 %.3f, median %.3f (total %.1f); wall seconds"
                " while the benchmark's %d threads ran: max %.3f, median %.3f\n",
                cpuStats.max, cpuStats.p95, cpuStats.median, cpuTotal, threads, wallStats.max, wallStats.median);
    std::printf("- once per soundfont: identifying its content %.3f s CPU (%.3f s wall, %.1f MB), loading it into"
                " the calibration's engine %.3f s CPU\n",
                idCpuS, idWallS, static_cast<double>(id->size) / 1e6, loadCpuS.front());
    std::printf("- cache: %zu files of %zu bytes, %ju bytes in all; reading all %zu back took %.4f s CPU\n", cacheFiles,
                sound::CalibrationCache::kFileBytes, cacheBytes, reread, rereadCpuS);
    std::printf("- programs whose keys are mostly unsteady, silent or without pitch (flagged by the calibration):");
    for (int p : flagged)
        std::printf(" %d", p);
    std::printf("\n");

    std::printf("\nPer program, |error| in cents. spread: median over the notes of each note's pitch spread during"
                " the measurement; lost: notes with no pitch within %g cents of the request; advice: largest"
                " advice-pair interval error; flagged keys: what the calibration found among keys 36..96.\n",
                kLostCents);
    std::vector<const ProgramSummary*> worst = steady;
    std::sort(worst.begin(), worst.end(), [&](const ProgramSummary* a, const ProgramSummary* b) {
        return stats(after[static_cast<std::size_t>(a->program - 1)].pairs).p95 >
               stats(after[static_cast<std::size_t>(b->program - 1)].pairs).p95;
    });
    printPrograms("Steady programs, by interval error after calibration (p95 of the sweep pairs)", worst, after, runs);
    char rule[200];
    std::snprintf(rule, sizeof rule,
                  "Melodic programs without one steady pitch (median spread above %.1f cent, or over 5%% of notes"
                  " lost)",
                  kUnsteadySpreadCents);
    printPrograms(rule, unsteady, after, runs);
    printPrograms("Percussive and sound-effect programs 113..128 (no one pitch expected)", percussive, after, runs);
    std::printf("\n(%s measured in %.0f s)\n", fs::path(font).filename().c_str(), secondsSince(fontStarted));
}

} // namespace

int main(int argc, char** argv)
{
    double stepHz = 7.0;
    int threads = 2;
    sound::SynthEngineOptions options;
    std::vector<std::string> fonts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--step" && i + 1 < argc) {
            stepHz = std::atof(argv[++i]);
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dither" && i + 1 < argc) {
            options.ditherCents = std::atof(argv[++i]);
        } else if (arg == "--soundfont" && i + 1 < argc) {
            fonts.emplace_back(argv[++i]);
        } else {
            usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    if (!(stepHz > 0.0) || !std::isfinite(options.ditherCents)) {
        usage();
        return 2;
    }
    if (fonts.empty())
        fonts = installedSoundfonts();

    const auto started = std::chrono::steady_clock::now();
    const Requests req = makeRequests(stepHz);
    std::printf("Pitch accuracy of the embedded synthesizer (FluidSynth, %d Hz), dither vibrato %g cent\n", kRateHz,
                options.ditherCents);
    std::printf("Requests: 100..1400 Hz every %g Hz (%zu notes) and the advice pairs (400 Hz with 600, 599.32, 500,"
                " 503.96, 700, 712.72 Hz); velocity 95; measured over %d ms after %d ms of attack.\n",
                stepHz, req.sweepCount, kMeasureFrames * 1000 / kRateHz, kAttackFrames * 1000 / kRateHz);

    const std::optional<std::vector<double>> engineError = engineArithmetic(req, options);
    if (!engineError)
        return 1;
    for (const std::string& font : fonts)
        measureSoundfont(font, req, *engineError, options, threads);
    std::printf("\nTotal run time: %.0f s with %d threads\n", secondsSince(started), threads);
    return 0;
}
