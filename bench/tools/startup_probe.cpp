// Start-up probe: runs a program, times exec to its window mapped and painted, reads its peak RSS.
//
// startup_probe --name TITLE --pixel X,Y --colour RRGGBB [--settle-ms N] [--timeout-ms N] -- PROGRAM ARGS...
//
// The window counts as shown when the X server maps a top-level window titled TITLE and the
// pixel (X, Y) of that window holds the colour: the first frame has then been drawn. After
// settle-ms more, the peak and current RSS come from /proc, and the program is ended (SIGTERM).
// Prints one line: "mapped_ms=... shown_ms=... peak_rss_kb=... rss_kb=...".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A window can vanish between two requests; that is not an error here.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::string windowTitle(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    for (const Atom property : {netName, static_cast<Atom>(XA_WM_NAME)}) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 256, False, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success && data != nullptr) {
            std::string title(reinterpret_cast<const char*>(data), format == 8 ? items : 0);
            XFree(data);
            if (!title.empty())
                return title;
        }
    }
    return {};
}

std::optional<unsigned long> pixelAt(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFUL;
    XDestroyImage(image);
    return pixel;
}

long statusKb(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

void endChild(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int usage()
{
    std::fprintf(stderr, "usage: startup_probe --name TITLE --pixel X,Y --colour RRGGBB [--settle-ms N] "
                         "[--timeout-ms N] -- PROGRAM ARGS...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string title;
    int pixelX = -1;
    int pixelY = -1;
    unsigned long colour = 0;
    int settleMs = 1000;
    int timeoutMs = 20000;
    int first = argc;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            first = i + 1;
            break;
        }
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        if (arg == "--name")
            title = value;
        else if (arg == "--pixel" && std::sscanf(value, "%d,%d", &pixelX, &pixelY) == 2)
            continue;
        else if (arg == "--colour")
            colour = std::strtoul(value, nullptr, 16);
        else if (arg == "--settle-ms")
            settleMs = std::atoi(value);
        else if (arg == "--timeout-ms")
            timeoutMs = std::atoi(value);
        else
            return usage();
    }
    if (title.empty() || pixelX < 0 || first >= argc)
        return usage();

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 1;
    }
    XSetErrorHandler(ignoreXErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[first], argv + first);
        std::perror("startup_probe: exec");
        _exit(127);
    }
    if (pid < 0) {
        std::perror("startup_probe: fork");
        return 1;
    }

    std::vector<Window> mapped;
    Window window = None;
    double mappedMs = 0;
    double shownMs = 0;
    bool shown = false;
    while (!shown) {
        if (msSince(start) > timeoutMs || waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_probe: no window \"%s\" shown\n", title.c_str());
            endChild(pid);
            return 1;
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root)
                mapped.push_back(event.xmap.window);
        }
        if (window == None) {
            // The title may be set just after the map: look at every mapped window again.
            for (const Window candidate : mapped) {
                if (windowTitle(display, candidate) == title) {
                    window = candidate;
                    mappedMs = msSince(start);
                    break;
                }
            }
        }
        if (window != None) {
            const auto pixel = pixelAt(display, window, pixelX, pixelY);
            if (pixel && *pixel == colour) {
                shownMs = msSince(start);
                shown = true;
                break;
            }
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, window == None ? 1 : 0);
        if (window != None)
            std::this_thread::sleep_for(std::chrono::microseconds(250));
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long peakKb = statusKb(pid, "VmHWM");
    const long rssKb = statusKb(pid, "VmRSS");
    endChild(pid);
    XCloseDisplay(display);
    std::printf("mapped_ms=%.1f shown_ms=%.1f peak_rss_kb=%ld rss_kb=%ld\n", mappedMs, shownMs, peakKb, rssKb);
    return 0;
}
