// Clock probe: finds where a --audio-file WAV starts on the clock of the --midi-log times.
//
// clock_probe DIR WAV_NAME LOG_NAME OUT_FILE    (runs until SIGINT or SIGTERM)
//
// The program writes its WAV in real time from its own start instant and stamps each logged
// message with the milliseconds since its own start; neither instant is written anywhere. This
// probe watches both files grow (inotify) and reads the monotonic clock after each look:
//   - a WAV holding F frames at time T was started no later than T - F / rate; right after each
//     of the writer's flushes (every 200 ms) the two are within one render block;
//   - a log line stamped m ms first seen at time T comes from a start no later than T - m; the
//     stamps are truncated, but over a hundred bursts at every sub-millisecond phase the smallest
//     bound comes within a few hundredths of a millisecond of the start.
// OUT_FILE gets "wav_start_in_log_ms", the log time of the WAV's first frame, the counts, and
// for each log line "line_seen STAMP WAV_MS", when it was first seen on the WAV's clock.
#include <sys/inotify.h>
#include <sys/stat.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct WavWatch {
    std::string path;
    int rateHz = 0;
    double startBoundMs = std::numeric_limits<double>::infinity();
    long observations = 0;
    /// The same bound over the last second alone: a WAV that kept pace with the clock gives the
    /// same value; one that dropped frames (a render stall), a later one.
    double lastSecondBoundMs = std::numeric_limits<double>::infinity();
    double lastSecondFromMs = 0;

    void look()
    {
        struct stat info{};
        if (stat(path.c_str(), &info) != 0 || info.st_size < 44)
            return;
        const double t = nowMs();
        if (rateHz == 0) {
            std::ifstream file(path, std::ios::binary);
            unsigned char header[28] = {};
            if (!file.read(reinterpret_cast<char*>(header), sizeof header))
                return;
            rateHz = header[24] | header[25] << 8 | header[26] << 16 | header[27] << 24;
            if (rateHz <= 0)
                return;
        }
        // The header is written when the file is created, before the render clock starts: only
        // frames say anything about that clock.
        const double frames = static_cast<double>((info.st_size - 44) / 4);
        if (frames <= 0)
            return;
        const double bound = t - frames * 1000.0 / rateHz;
        startBoundMs = std::min(startBoundMs, bound);
        if (t - lastSecondFromMs > 1000.0) {
            lastSecondFromMs = t;
            lastSecondBoundMs = bound;
        }
        lastSecondBoundMs = std::min(lastSecondBoundMs, bound);
        ++observations;
    }
};

struct LogWatch {
    std::string path;
    std::streamoff offset = 0;
    std::string partial;
    double originBoundMs = std::numeric_limits<double>::infinity();
    long observations = 0;
    /// Each line's stamp and the monotonic time it was first seen.
    std::vector<std::pair<long long, double>> seen;

    void look()
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return;
        file.seekg(offset);
        std::string chunk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const double t = nowMs();
        offset += static_cast<std::streamoff>(chunk.size());
        partial += chunk;
        std::size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
            const std::string line = partial.substr(0, end);
            partial.erase(0, end + 1);
            char* rest = nullptr;
            const long long stampMs = std::strtoll(line.c_str(), &rest, 10);
            if (rest == line.c_str())
                continue;
            originBoundMs = std::min(originBoundMs, t - static_cast<double>(stampMs));
            seen.emplace_back(stampMs, t);
            ++observations;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: clock_probe DIR WAV_NAME LOG_NAME OUT_FILE\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string wavName = argv[2];
    const std::string logName = argv[3];
    WavWatch wav;
    wav.path = dir + "/" + wavName;
    LogWatch log;
    log.path = dir + "/" + logName;

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE) < 0) {
        std::perror("clock_probe: inotify");
        return 1;
    }
    alignas(inotify_event) char buffer[64 * 1024];
    while (g_stop == 0) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        bool wavTouched = false;
        bool logTouched = false;
        ssize_t length;
        while ((length = read(fd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0) {
                    wavTouched = wavTouched || wavName == event->name;
                    logTouched = logTouched || logName == event->name;
                }
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (logTouched)
            log.look();
        if (wavTouched)
            wav.look();
    }
    close(fd);
    log.look();

    std::ofstream out(argv[4]);
    out << "wav_start_in_log_ms " << (wav.startBoundMs - log.originBoundMs) << '\n'
        << "wav_rate_hz " << wav.rateHz << '\n'
        << "wav_drift_ms " << (wav.lastSecondBoundMs - wav.startBoundMs) << '\n'
        << "wav_observations " << wav.observations << '\n'
        << "log_observations " << log.observations << '\n';
    // When each line was seen, on the WAV's clock: no message was sent later than that.
    for (const auto& [stampMs, t] : log.seen)
        out << "line_seen " << stampMs << ' ' << (t - wav.startBoundMs) << '\n';
    return wav.observations > 0 && log.observations > 0 ? 0 : 1;
}
