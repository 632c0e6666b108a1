// The libraries' own messages, copied where they are raised (an audio thread among others: ALSA
// tells of an underrun from FluidSynth's driver thread) into a ring of fixed slots, and worded on
// the messages' own ordinary thread.
#include "sound/report/LibraryMessages.h"

#include "sound/report/AudioNotices.h"

#include <alsa/asoundlib.h>
#include <glib.h>
#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace sound {

namespace {

// A bounded queue of many producers and one consumer: a producer claims a slot with one atomic
// step and never waits; when every slot is taken the message is counted as lost.
class MessageRing {
public:
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kTextBytes = 480;

    MessageRing()
    {
        for (std::size_t i = 0; i < kSlots; ++i)
            m_slots[i].sequence.store(i, std::memory_order_relaxed);
    }

    /// Any thread: write fills the slot's text (at most kTextBytes, terminated).
    template <typename Write>
    bool push(const char* library, Write&& write) noexcept
    {
        std::size_t at = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = m_slots[at % kSlots];
            const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
            if (sequence == at) {
                if (m_tail.compare_exchange_weak(at, at + 1, std::memory_order_relaxed))
                    break;
            } else if (sequence < at) {
                m_lost.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                at = m_tail.load(std::memory_order_relaxed);
            }
        }
        Slot& slot = m_slots[at % kSlots];
        slot.library = library;
        write(slot.text.data(), slot.text.size());
        slot.text.back() = '\0';
        slot.sequence.store(at + 1, std::memory_order_release);
        return true;
    }

    /// The consumer's thread only.
    bool pop(const char** library, std::string& text)
    {
        Slot& slot = m_slots[m_head % kSlots];
        if (slot.sequence.load(std::memory_order_acquire) != m_head + 1)
            return false;
        *library = slot.library;
        text = slot.text.data();
        slot.sequence.store(m_head + kSlots, std::memory_order_release);
        ++m_head;
        return true;
    }

    long long takeLost() { return m_lost.exchange(0, std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<std::size_t> sequence{0};
        const char* library = "";
        std::array<char, kTextBytes> text{};
    };
    std::array<Slot, kSlots> m_slots;
    std::atomic<std::size_t> m_tail{0};
    std::size_t m_head = 0;
    std::atomic<long long> m_lost{0};
};

MessageRing g_ring;
std::mutex g_mutex;
Diagnostics g_sink;  // guarded by g_mutex
// Last, so that it is the first to go at exit: its thread reads the three above.
AudioNotices g_notices;

// The messages' thread.
void drain()
{
    Diagnostics sink;
    {
        const std::lock_guard lock(g_mutex);
        sink = g_sink;
    }
    const char* library = "";
    std::string text;
    while (g_ring.pop(&library, text)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        if (!text.empty())
            report(sink, {Audience::Log, library, text});
    }
    if (const long long lost = g_ring.takeLost(); lost > 0)
        report(sink, {Audience::Log, "bibliothèques", std::to_string(lost) + " messages perdus (trop à la fois)"});
}

void alsaMessage(const char* file, int line, const char* function, int error, const char* format, ...)
{
    (void)file;
    (void)line;
    va_list arguments;
    va_start(arguments, format);
    g_ring.push("ALSA", [&](char* text, std::size_t size) {
        int used = std::snprintf(text, size, "%s : ", function ? function : "?");
        used = used < 0 ? 0 : std::min<int>(used, static_cast<int>(size) - 1);
        const int more = std::vsnprintf(text + used, size - static_cast<std::size_t>(used), format, arguments);
        used = more < 0 ? used : std::min<int>(used + more, static_cast<int>(size) - 1);
        if (error != 0)
            std::snprintf(text + used, size - static_cast<std::size_t>(used), " (%s)", snd_strerror(error));
    });
    va_end(arguments);
    g_notices.wake();
}

// JACK's client library only tells of its attempts to reach a server ("connect(2) call to ...
// failed" whenever none runs), which the program makes merely to look for JACK ports; what
// matters reaches the program as failing calls (its JACK output, RtMidi).
void jackMessage(const char*) {}

void glibMessage(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer)
{
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0)
        return;
    g_ring.push("GLib", [&](char* out, std::size_t size) {
        std::snprintf(out, size, "%s%s%s", domain ? domain : "", domain ? " : " : "", text ? text : "");
    });
    g_notices.wake();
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
        g_notices.start(drain, std::chrono::milliseconds(1000));
        snd_lib_error_set_handler(alsaMessage);
        jack_set_error_function(jackMessage);
        jack_set_info_function(jackMessage);
        g_log_set_default_handler(glibMessage, nullptr);
    });
}

} // namespace sound
