// Test harness of the exercise: one journal of window calls, MIDI messages and waits, a
// scripted clock and instant sleeps.
#pragma once

#include "exercise/Exercise.h"
#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace exercise::testing {

using Lines = std::vector<std::string>;

// Appends the parts in the order given, so an expected journal can be put together from helpers
// such as startFreq and stopFreq. An empty part adds nothing.
inline Lines join(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const Lines& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The switch has no default case, so a compiler that checks enum switches can point at a label not
// listed here. Such a label is journalled as "?".
inline const char* name(Text label)
{
    switch (label) {
    case Text::Label1: return "Label1";
    case Text::Label3: return "Label3";
    case Text::Label7: return "Label7";
    case Text::Label8: return "Label8";
    case Text::Label9: return "Label9";
    }
    return "?";
}

inline const char* name(Control control)
{
    switch (control) {
    case Control::Label1: return "Label1";
    case Control::Label9: return "Label9";
    case Control::BitBtn6: return "BitBtn6";
    case Control::Button16: return "Button16";
    case Control::Button17: return "Button17";
    case Control::Button18: return "Button18";
    case Control::Button21: return "Button21";
    case Control::Button22: return "Button22";
    case Control::Button23: return "Button23";
    case Control::Button24: return "Button24";
    case Control::Button25: return "Button25";
    case Control::Button26: return "Button26";
    }
    return "?";
}

// Entries as the journal writes them.
inline std::string text(const char* label, const QString& value)
{
    return std::string("text ") + label + " '" + value.toStdString() + "'";
}
inline std::string show(const char* control) { return std::string("show ") + control; }
inline std::string hide(const char* control) { return std::string("hide ") + control; }
inline std::string sleepMs(int ms) { return "sleep " + std::to_string(ms); }
inline std::string allOff(int channel) { return "alloff " + std::to_string(channel); }
inline std::string bend(int channel, int value)
{
    return "bend " + std::to_string(channel) + " " + std::to_string(value);
}
inline std::string noteOn(int channel, int note, int velocityByte)
{
    return "on " + std::to_string(channel) + " " + std::to_string(note) + " " + std::to_string(velocityByte);
}
inline std::string noteOff(int channel, int note, int velocityByte)
{
    return "off " + std::to_string(channel) + " " + std::to_string(note) + " " + std::to_string(velocityByte);
}

// What the frequency rendering sends for each way of sounding a frequency.
inline Lines startFreq(int channel, double hz)
{
    // The bend comes before the note, so the note starts at its exact pitch. Journals are compared
    // entry by entry, so this order is part of what a test checks.
    const sound::NoteBend nb = sound::FrequencyToNote(hz);
    return {bend(channel, nb.bend), noteOn(channel, nb.note, sound::kVelocity)};
}
inline Lines stopFreq(int channel, double hz)
{
    const sound::NoteBend nb = sound::FrequencyToNote(hz);
    // The bend is sent again before the note off, and the release carries kVelocity, unlike the 0
    // that ends playFreq.
    return {bend(channel, nb.bend), noteOff(channel, nb.note, sound::kVelocity)};
}
inline Lines playFreq(double hz, int ms)
{
    // A timed note on channel 1: the wait stands between on and off, and the bend is not repeated
    // before the release.
    const sound::NoteBend nb = sound::FrequencyToNote(hz);
    return {bend(1, nb.bend), noteOn(1, nb.note, sound::kVelocity), sleepMs(ms), noteOff(1, nb.note, 0)};
}
inline Lines centreBends() { return {bend(1, sound::kBendCentre), bend(2, sound::kBendCentre)}; }

// Unpacks a short MIDI message: status and channel in the low byte, then the two data bytes. For
// example 0x643C90 has status 0x90, channel 1, d1 = 0x3C = 60 and d2 = 0x64 = 100, and gives "on 1
// 60 100".
inline std::string describe(std::uint32_t word)
{
    const int status = static_cast<int>(word & 0xF0);
    // The wire counts channels from 0; the journal and its helpers count from 1 to 16.
    const int channel = static_cast<int>(word & 0x0F) + 1;
    const int d1 = static_cast<int>((word >> 8) & 0xFF);
    const int d2 = static_cast<int>((word >> 16) & 0xFF);
    switch (status) {
    case 0x90: return noteOn(channel, d1, d2);
    case 0x80: return noteOff(channel, d1, d2);
    // The second data byte holds the upper seven bits of the bend: d2 = 64 with d1 = 0 gives 64 *
    // 128 = 8192.
    case 0xE0: return bend(channel, d2 * 128 + d1);
    case 0xB0:
        // Controller 123 is All Notes Off. Other controllers leave the switch and are written as a
        // raw word.
        if (d1 == 123)
            return allOff(channel);
        break;
    default: break;
    }
    // The whole word in decimal, channel and data included. Program changes end here, so a test
    // must build the same number to match them.
    return "word " + std::to_string(word);
}

// Several sources can write to one journal, which keeps their calls in the order they happened
// relative to one another. Entries are plain strings, so a failed comparison reads as a list.
class Journal {
public:
    void add(std::string entry) { entries.push_back(std::move(entry)); }
    void clear() { entries.clear(); }
    Lines entries;
};

class JournalDevice : public sound::RecordingDevice {
public:
    explicit JournalDevice(Journal& journal) : m_journal(journal) {}
    sound::SendResult send(std::uint32_t word) override
    {
        // Written before the base class handles the word, so the attempt is listed whatever result
        // the base returns.
        m_journal.add(describe(word));
        return RecordingDevice::send(word);
    }

private:
    Journal& m_journal;
};

// Keeps two records of the window: the maps hold the last value of each label or control, for
// checks of the final state, while the journal holds the sequence of calls. The journal is held by
// reference and must outlive the view.
class RecordingView : public ExerciseView {
public:
    explicit RecordingView(Journal& journal) : m_journal(journal) {}

    void setText(Text label, const QString& value) override
    {
        texts[label] = value;
        m_journal.add(text(name(label), value));
    }
    void setVisible(Control control, bool visible) override
    {
        visibility[control] = visible;
        m_journal.add(visible ? show(name(control)) : hide(name(control)));
    }
    void setArrowTop(int top) override { m_journal.add("arrow " + std::to_string(top)); }
    void startTimer() override { m_journal.add("timer on"); }
    void stopTimer() override { m_journal.add("timer off"); }
    // Counted but not journalled, so the number of redraws during a wait does not change an
    // expected journal.
    void drawWhileWaiting() override { ++waitDraws; }
    void pumpEvents() override
    {
        // The entry and the count come before the hook: what onPump triggers is listed after its
        // "pump", and the first call receives 1.
        m_journal.add("pump");
        ++pumps;
        // Calling an empty std::function would throw, and a test need not set the hook.
        if (onPump)
            onPump(pumps);
    }
    void showError(const QString& message) override
    {
        errors.push_back(message);
        m_journal.add("error " + message.toStdString());
    }

    /// Runs inside the n-th pump (1-based): stands for the handlers the event loop would run.
    std::function<void(int n)> onPump;
    int pumps = 0;
    int waitDraws = 0;
    std::map<Text, QString> texts;
    std::map<Control, bool> visibility;
    std::vector<QString> errors;

private:
    Journal& m_journal;
};

/// One exercise on a recording MIDI output, a recording view, a scripted clock and instant sleeps.
class Harness {
public:
    Harness()
        : device(journal)
        , env(makeEnv())
        , midi(device, [this](int ms) { sleep(ms); }, nullptr)
        , view(journal)
        , exercise(state, view, midi, env)
    {
        // The device reads the same nowMs that sleep() advances, so a 500 ms sleep shows as
        // exactly 500 ms between two messages.
        device.clockMs = [this] { return nowMs; };
        // Drops whatever construction recorded, here and in device.sent, so a test starts from
        // empty lists. readingsTaken is not reset.
        journal.clear();
        device.sent.clear();
    }

    /// Readings given to the next re-seeds, in order; afterwards the clock counts up by 1 ms a reading.
    void script(std::initializer_list<std::uint32_t> next) { readings.insert(readings.end(), next); }

    // Members are initialised in declaration order: the journal comes before the device and view
    // that refer to it, and the clock readings before the env whose functions use them. Keep this
    // order when adding members.
    Journal journal;
    JournalDevice device;
    std::int64_t nowMs = 0;
    std::deque<std::uint32_t> readings;
    std::uint32_t nextReading = 36000000;
    int readingsTaken = 0;
    Env env;
    TMidi midi;
    RecordingView view;
    ExerciseState state;
    Exercise exercise;

private:
    void sleep(int ms)
    {
        // Nothing really waits: the pause is journalled and the clock jumps ahead by its length.
        journal.add(sleepMs(ms));
        nowMs += ms;
    }

    Env makeEnv()
    {
        Env e;
        // These functions capture this, so a Harness must stay where it was built; a copy's
        // functions would still act on the first one.
        e.sleep = [this](int ms) { sleep(ms); };
        e.timeOfDayMsUtc = [this] {
            ++readingsTaken;
            // nextReading stands still while scripted readings last, so the count resumes from its
            // own value, not from the last scripted one.
            if (readings.empty())
                return nextReading++;
            const std::uint32_t r = readings.front();
            readings.pop_front();
            return r;
        };
        e.localNow = [] { return QDateTime(QDate(2024, 12, 14), QTime(10, 35, 7)); };
        // Fixed, like the date above, so that text formatted with it is the same on any machine,
        // decimal comma included.
        e.locale = QLocale(QLocale::French, QLocale::France);
        return e;
    }
};

} // namespace exercise::testing
