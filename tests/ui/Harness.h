// Widget-test harness: a recording MIDI output under a TMidi, a fake clock with instant sleeps,
// a results log in a temporary folder, and a main window that records its error boxes.
#pragma once

#include "exercise/Env.h"
#include "sound/midi/MidiDevice.h"
#include "sound/midi/RecordingDevice.h"
#include "sound/midi/Umidi.h"
#include "ui/Unit1c.h"
#include "ui/Unit2.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

/// Lets GoogleTest print texts in its failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace ui::testing {

/// A message as its bytes on the wire, "E0 1B 4B".
inline std::string hex(std::uint32_t word)
{
    std::string out;
    for (std::uint8_t byte : sound::unpack(word)) {
        static const char digits[] = "0123456789ABCDEF";
        if (!out.empty())
            out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

/// The main window with its error boxes written down instead of shown.
class RecordingForm1 : public TForm1 {
public:
    using TForm1::TForm1;
    void showError(const QString& text) override { errors << text; }
    QStringList errors;
};

class WindowTest : public ::testing::Test {
public:
    WindowTest()
    {
        device.clockMs = [this] { return nowMs; };
        env.sleep = [this](int ms) {
            sleeps.push_back(ms);
            nowMs += ms;
        };
        // Every reading differs, so that draws that must differ from the last one come quickly.
        env.timeOfDayMsUtc = [this] { return clockReading += 7; };
        env.localNow = [] { return QDateTime(QDate(2024, 12, 14), QTime(10, 35, 7)); };
        env.locale = QLocale(QLocale::French, QLocale::France);
        env.resultsLogPath = QDir(logDir.path()).filePath(QStringLiteral("Marvendo/Résultats.txt"));
    }

    /// Builds both windows as the program does, shows the main one and forgets the start-up messages.
    void open(bool allExercises = false)
    {
        form1 = std::make_unique<RecordingForm1>(midi, env, allExercises);
        form2 = std::make_unique<TForm2>(midi, env);
        form1->setAdviceWindow(form2.get());
        form2->setMainWindow(form1.get());
        form2->setListeningLoop(&form1->exercise());
        form1->FormCreate();
        form1->show();
        device.sent.clear();
        sleeps.clear();
    }

    template <typename T = QWidget>
    T* control(const char* name) const
    {
        auto* found = form1->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const auto& s : device.sent)
            out.push_back(hex(s.word));
        return out;
    }

    /// The lines of the results log, or none when it does not exist.
    QStringList logLines() const
    {
        QFile file(env.resultsLogPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    /// Makes every later save fail: the log's folder would have to be made inside a plain file.
    void breakResultsLog()
    {
        QFile blocker(QDir(logDir.path()).filePath(QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        env.resultsLogPath = QDir(logDir.path()).filePath(QStringLiteral("blocker/Marvendo/Résultats.txt"));
    }

    QTemporaryDir logDir;
    std::int64_t nowMs = 0;
    std::uint32_t clockReading = 36'000'000;
    std::vector<int> sleeps;
    sound::RecordingDevice device;
    exercise::Env env;
    TMidi midi{device, [this](int ms) { env.sleep(ms); }, [](const std::string&) {}};
    std::unique_ptr<RecordingForm1> form1;
    std::unique_ptr<TForm2> form2;
};

} // namespace ui::testing
