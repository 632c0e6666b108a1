#include "sound/report/LibraryMessages.h"

#include <alsa/asoundlib.h>
#include <glib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace sound {

namespace {

std::mutex g_mutex;
Diagnostics g_sink;  // guarded by g_mutex

void forward(const char* library, std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return;
    Diagnostics sink;
    {
        const std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    report(sink, {Audience::Log, library, text});
}

void alsaMessage(const char* file, int line, const char* function, int error, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string message = std::string(function ? function : "?") + " : " + text;
    if (error != 0)
        message += " (" + std::string(snd_strerror(error)) + ")";
    (void)file;
    (void)line;
    forward("ALSA", message);
}

// JACK's client library only tells of its attempts to reach a server ("connect(2) call to ...
// failed" whenever none runs), which the program makes merely to look for JACK ports; what
// matters reaches the program as failing calls (FluidSynth's driver, RtMidi).
void jackMessage(const char*) {}

void glibMessage(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer)
{
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0)
        return;
    forward("GLib", std::string(domain ? domain : "") + (domain ? " : " : "") + (text ? text : ""));
}

} // namespace

void routeLibraryMessages(Diagnostics sink)
{
    {
        const std::lock_guard lock(g_mutex);
        g_sink = std::move(sink);
    }
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(alsaMessage);
        jack_set_error_function(jackMessage);
        jack_set_info_function(jackMessage);
        g_log_set_default_handler(glibMessage, nullptr);
    });
}

} // namespace sound
