// Endurance run of the exercise: the listening loop ticked directly for hours of play, with
// adjustments, validations, replays, mode changes, resets and results-log saves in between.
//
// endurance [--ticks N] [--seed S]      (default: 4500 ticks, one hour at 800 ms a tick)
//
// Every message sent must be a well-formed channel message on channel 1 or 2 (all 16 at the
// end), no note may be left sounding where the loop stops or restarts it, the window must show
// what each step leaves, and every save must append exactly one line. Resident memory is sampled
// ten times; built with sanitizers (SONAVIRE_SANITIZE) the run also checks memory and undefined
// behaviour. Exit status 0 when every check held.
#include "exercise/Exercise.h"
#include "exercise/ResultsLog.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>

// Under AddressSanitizer freed blocks wait in a quarantine of up to 256 MB, which would read as
// growth: a small one keeps resident memory meaningful. Ignored by other builds.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=8:detect_leaks=1";
}

namespace {

using exercise::Control;
using exercise::Text;

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class FakeView : public exercise::ExerciseView {
public:
    void setText(Text label, const QString& text) override { texts[label] = text; }
    void setVisible(Control control, bool visible) override { shown[control] = visible; }
    void setArrowTop(int top) override { arrowTop = top; }
    void startTimer() override { timerOn = true; }
    void stopTimer() override { timerOn = false; }
    void pumpEvents() override {}
    void showError(const QString& text) override { errors.push_back(text); }

    std::map<Text, QString> texts;
    std::map<Control, bool> shown;
    int arrowTop = 0;
    bool timerOn = false;
    std::vector<QString> errors;
};

constexpr qsizetype kLogRestartBytes = 16 * 1024;

class Run {
public:
    Run(long ticks, std::uint32_t seed) : m_ticks(ticks), m_random(seed)
    {
        m_env.sleep = [this](int ms) { m_nowMs += ms; };
        m_env.timeOfDayMsUtc = [this] { return static_cast<std::uint32_t>(++m_nowMs % 86'400'000); };
        m_env.localNow = [this] { return QDateTime(QDate(2024, 12, 14), QTime(10, 0)).addMSecs(m_nowMs); };
        m_env.locale = QLocale(QLocale::French, QLocale::France);
        m_env.resultsLogPath = QDir(m_dir.path()).filePath(QStringLiteral("Marvendo/Résultats.txt"));
        m_device.clockMs = [this] { return m_nowMs; };
        // Opening the output silenced all 16 channels.
        m_device.sent.clear();
    }

    int go()
    {
        if (!m_dir.isValid())
            return fail("no temporary folder");
        m_exercise.FormCreate();
        checkMessages("start");
        std::array<long, 11> rss{};
        rss[0] = residentKb();
        const long tenth = m_ticks >= 10 ? m_ticks / 10 : 1;
        long untilNextQuestionEnd = 0;
        for (long tick = 1; tick <= m_ticks && m_failures < 20; ++tick) {
            if (!m_state.QuestionOpen) {
                startQuestion();
                untilNextQuestionEnd = 4 + static_cast<long>(pick(40));
            }
            m_nowMs += 800;
            m_exercise.Timer1Timer();
            ++m_counts["ticks"];
            checkTick(tick);
            between();
            if (--untilNextQuestionEnd <= 0)
                finishQuestion();
            if (tick % tenth == 0 && tick / tenth <= 10)
                rss[static_cast<std::size_t>(tick / tenth)] = residentKb();
        }
        if (m_state.QuestionOpen)
            finishQuestion();
        save("end");
        m_midi.Shutdown();
        checkMessages("shutdown");
        if (m_sounding[0].size() + m_sounding[1].size() > 0)
            fail("notes still sounding after Shutdown");

        std::printf("ticks=%ld questions=%ld validations=%ld replays=%ld adjustments=%ld mode_changes=%ld "
                    "resets=%ld saves=%ld log_restarts=%ld messages=%ld failures=%d\n",
                    m_counts["ticks"], m_counts["questions"], m_counts["validations"], m_counts["replays"],
                    m_counts["adjustments"], m_counts["mode changes"], m_counts["resets"], m_counts["saves"],
                    m_counts["log restarts"], m_counts["messages"], m_failures);
        std::printf("rss_kb");
        for (const long kb : rss)
            std::printf(" %ld", kb);
        std::printf("\nrss_growth_after_first_tenth_kb=%ld\n", rss[10] - rss[1]);
        return m_failures == 0 ? 0 : 1;
    }

private:
    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_random); }

    int fail(const std::string& what)
    {
        ++m_failures;
        std::fprintf(stderr, "endurance: %s\n", what.c_str());
        return 1;
    }

    // Questions of every kind: the thirteen intervals, the random interval and the A-440 search.
    void startQuestion()
    {
        const int kind = 1 + static_cast<int>(pick(exercise::kA440Question));
        m_exercise.StartQuestion(kind);
        ++m_counts["questions"];
        checkMessages("question start");
        if (!m_state.QuestionOpen || !m_view.timerOn || !m_view.shown[Control::Button16])
            fail("question " + std::to_string(kind) + " did not open");
        if (m_state.CurrentFreq <= 0 || m_state.BaseFreq <= 0)
            fail("question " + std::to_string(kind) + " drew no frequency");
    }

    // What a user does between two ticks: now and then an adjustment or a change of mode.
    void between()
    {
        switch (pick(12)) {
        case 0: adjust(); break;
        case 1: adjust(); adjust(); break;
        case 2:
            if (pick(8) == 0) {
                // The settings menu saves before it switches the mode.
                if (save("mode change"))
                    m_state.Simultaneous = !m_state.Simultaneous;
                ++m_counts["mode changes"];
            }
            break;
        default: break;
        }
    }

    void adjust()
    {
        const double before = m_state.CurrentFreq;
        switch (pick(6)) {
        case 0: m_exercise.Button21Click(); break;
        case 1: m_exercise.Button22Click(); break;
        case 2: m_exercise.Button23Click(); break;
        case 3: m_exercise.Button24Click(); break;
        case 4: m_exercise.Button25Click(); break;
        default: m_exercise.Button26Click(); break;
        }
        ++m_counts["adjustments"];
        if (!m_device.sent.empty())
            fail("an adjustment sent a message");
        if (m_state.CurrentFreq < 100 - 1e-9 || m_state.CurrentFreq > 1200 + 1e-9)
            fail("CurrentFreq left 100..1200 Hz: " + std::to_string(m_state.CurrentFreq) + " from "
                 + std::to_string(before));
    }

    void finishQuestion()
    {
        m_exercise.Button16Click();
        ++m_counts["validations"];
        checkMessages("validation");
        if (m_state.QuestionOpen || m_view.timerOn || !m_view.shown[Control::Button17])
            fail("validation left the question open");
        if (m_state.Mark < 0 || m_state.Mark > 20 || (m_state.Average != exercise::kNoAverage && m_state.Average > 20))
            fail("mark or average out of range");
        if (!silent())
            fail("notes still sounding after validation");
        for (std::uint32_t i = pick(3); i > 0; --i) {
            if (pick(2) == 0)
                m_exercise.Button17Click();
            else
                m_exercise.Button18Click();
            ++m_counts["replays"];
            checkMessages("replay");
            if (!silent())
                fail("notes still sounding after a replay");
        }
        if (pick(25) == 0) {
            if (save("reset"))
                m_exercise.init();
            ++m_counts["resets"];
        }
    }

    // Appends one line when a question was counted, as every caller of the log does; checks that
    // the file grew by exactly that line and kept what it held.
    bool save(const char* why)
    {
        if (m_state.QuestionCount == 0)
            return true;
        QFile file(m_env.resultsLogPath);
        const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        const std::size_t errors = m_view.errors.size();
        const bool saved = m_exercise.saveIfCounted();
        ++m_counts["saves"];
        QByteArray after;
        if (file.open(QIODevice::ReadOnly))
            after = file.readAll();
        if (!saved || m_view.errors.size() != errors) {
            fail(std::string("save failed at ") + why);
            return false;
        }
        const QList<QByteArray> lines = exercise::SplitLines(after);
        const QList<QByteArray> old = exercise::SplitLines(before);
        if (lines.size() != (old.isEmpty() ? 2 : old.size() + 1) || !after.startsWith(before)
            || !lines.back().contains(" Sonavire , Questions: "))
            fail(std::string("the log did not gain exactly one line at ") + why);
        // Every save reads the whole log, as it must: a log started afresh now and then keeps
        // that growth out of the resident memory measured here.
        if (after.size() > kLogRestartBytes) {
            QFile::remove(m_env.resultsLogPath);
            ++m_counts["log restarts"];
        }
        return true;
    }

    bool silent() const { return m_sounding[0].empty() && m_sounding[1].empty(); }

    // One tick: the three cases of the loop by the notes they start.
    void checkTick(long tick)
    {
        int noteOns[2] = {0, 0};
        for (const auto& sent : m_device.sent) {
            if ((sent.word & 0xF0) == 0x90 && (sent.word >> 16 & 0x7F) != 0)
                ++noteOns[sent.word & 0x0F];
        }
        checkMessages("tick");
        bool expected = false;
        if (m_state.IntervalIndex == exercise::kA440Search)
            expected = noteOns[0] == 0 && noteOns[1] == 1;
        else if (m_state.Simultaneous)
            expected = noteOns[0] == 1 && noteOns[1] == 1;
        else
            expected = noteOns[0] + noteOns[1] == 1;
        if (!expected)
            fail("tick " + std::to_string(tick) + " started " + std::to_string(noteOns[0]) + " + "
                 + std::to_string(noteOns[1]) + " notes");
        if (m_sounding[0].size() > 1 || m_sounding[1].size() > 1)
            fail("tick " + std::to_string(tick) + " left two notes sounding on one channel");
    }

    // Every message: a channel message with data bytes below 128, on channel 1 or 2 except for the
    // final silencing; keeps the set of sounding notes per channel.
    void checkMessages(const char* when)
    {
        for (const auto& sent : m_device.sent) {
            ++m_counts["messages"];
            const std::uint32_t status = sent.word & 0xFF;
            const std::uint32_t channel = status & 0x0F;
            const std::uint32_t data1 = sent.word >> 8 & 0xFF;
            const std::uint32_t data2 = sent.word >> 16 & 0xFF;
            if (status < 0x80 || status >= 0xF0 || data1 > 0x7F || data2 > 0x7F || sent.word >> 24 != 0) {
                fail(std::string("malformed message at ") + when + ": " + std::to_string(sent.word));
                continue;
            }
            const bool shutdown = std::string(when) == "shutdown";
            if (channel > 1 && !shutdown) {
                fail(std::string("message on channel ") + std::to_string(channel + 1) + " at " + when);
                continue;
            }
            if (channel > 1)
                continue;
            auto& sounding = m_sounding[channel];
            switch (status & 0xF0) {
            case 0x90:
                if (data2 != 0)
                    sounding.insert(data1);
                else
                    sounding.erase(data1);
                break;
            case 0x80: sounding.erase(data1); break;
            case 0xB0:
                if (data1 == 0x7B)
                    sounding.clear();
                break;
            case 0xE0: break;
            default: fail(std::string("unexpected message kind at ") + when); break;
            }
        }
        m_device.sent.clear();
    }

    long m_ticks;
    std::mt19937 m_random;
    QTemporaryDir m_dir;
    std::int64_t m_nowMs = 0;
    exercise::Env m_env;
    sound::RecordingDevice m_device;
    TMidi m_midi{m_device, [this](int ms) { m_nowMs += ms; }, nullptr};
    FakeView m_view;
    exercise::ExerciseState m_state;
    exercise::Exercise m_exercise{m_state, m_view, m_midi, m_env};
    std::array<std::set<std::uint32_t>, 2> m_sounding;
    std::map<std::string, long> m_counts;
    int m_failures = 0;
};

} // namespace

int main(int argc, char** argv)
{
    long ticks = 4500;
    std::uint32_t seed = 20241214;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--ticks")
            ticks = std::atol(argv[i + 1]);
        else if (option == "--seed")
            seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    if (ticks <= 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: endurance [--ticks N] [--seed S]\n");
        return 2;
    }
    return Run(ticks, seed).go();
}
