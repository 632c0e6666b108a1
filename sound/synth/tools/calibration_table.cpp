// Build tool: calibrates every program of a soundfont's bank 0 as the program would, into a folder shipped with it.
//
//   calibration_table SOUNDFONT FOLDER [--threads N]
//
// The folder holds one calibration file per program, in the cache's format and under the cache's
// names, made with the live engine's default options: the program reads it as a read-only cache
// and uses it only for a soundfont of the same content, calibrated with the same settings. Files
// that are still valid are kept (a rebuild measures nothing); files of other settings are removed.
// A missing soundfont leaves an empty folder: the program then calibrates at run time.
#include "sound/synth/Calibration.h"
#include "sound/synth/CalibrationCache.h"
#include "sound/synth/SynthEngine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: calibration_table SOUNDFONT FOLDER [--threads N]\n");
        return 2;
    }
    const fs::path soundfont = argv[1];
    const fs::path folder = argv[2];
    int threads = 2;
    if (argc >= 5 && std::string(argv[3]) == "--threads")
        threads = std::max(1, std::atoi(argv[4]));

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "calibration_table: cannot create %s\n", folder.c_str());
        return 1;
    }
    const auto font = fs::exists(soundfont, ec) ? sound::identifySoundfont(soundfont) : std::nullopt;
    if (!font)
        std::fprintf(stderr, "calibration_table: %s unreadable, no calibration shipped\n", soundfont.c_str());

    // The live engine's options: the calibration must hear the keys as the program plays them.
    sound::CalibrationSettings settings;
    settings.engine = sound::SynthEngine().options();
    const sound::CalibrationCache table(folder);

    std::mutex mutex;
    std::set<fs::path> kept;
    std::atomic<int> next{0};
    std::atomic<int> measured{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; font && t < threads; ++t) {
        workers.emplace_back([&] {
            // As the program's calibration thread sets up its own offline engine.
            sound::SynthEngineOptions offlineOptions = settings.engine;
            offlineOptions.dynamicSampleLoading = true;
            offlineOptions.polyphony = 16;
            sound::SynthEngine engine(offlineOptions);
            if (!engine.ok() || !engine.loadSoundfont(soundfont.string())) {
                failed = true;
                return;
            }
            for (int program = next++; program < 128; program = next++) {
                const sound::PresetId preset{0, program};
                const fs::path file = table.fileFor(*font, settings, preset);
                if (!table.load(*font, settings, preset).has_value()) {
                    const auto calibration = sound::measureProgram(engine, preset, settings);
                    if (!calibration)
                        continue;  // no such preset
                    if (!table.store(*font, settings, *calibration)) {
                        failed = true;
                        continue;
                    }
                    ++measured;
                }
                const std::lock_guard lock(mutex);
                kept.insert(file);
            }
        });
    }
    for (std::thread& w : workers)
        w.join();

    int removed = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (kept.count(entry.path()) == 0 && fs::remove(entry.path(), ec))
            ++removed;
    }
    std::printf("calibration_table: %zu programs of %s in %s (%d measured now, %d stale files removed)\n",
                kept.size(), soundfont.c_str(), folder.c_str(), measured.load(), removed);
    return failed ? 1 : 0;
}
