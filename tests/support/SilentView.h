// A main window that shows nothing: for runs that only care what the exercise sends and saves.
#pragma once

#include "exercise/Env.h"
#include "exercise/ExerciseView.h"

#include <QStringList>

#include <cstdint>
#include <memory>

namespace testsupport {

class SilentView : public exercise::ExerciseView {
public:
    void setText(exercise::Text, const QString&) override {}
    void setVisible(exercise::Control, bool) override {}
    void setArrowTop(int) override {}
    void startTimer() override {}
    void stopTimer() override {}
    void pumpEvents() override {}
    void showError(const QString& text) override { errors.append(text); }

    QStringList errors;  ///< the texts of the error boxes, in order
};

/// An environment where no time passes: sleeps return at once, the time of day (which seeds the
/// questions) moves 7,919 ms a call from 10:00 UTC, the local clock stands at 16 December 2026,
/// 15:00, marks are written with a point, and the results log is `resultsLogPath`.
inline exercise::Env offlineEnv(const QString& resultsLogPath)
{
    exercise::Env env;
    env.sleep = [](int) {};
    env.timeOfDayMsUtc = [clock = std::make_shared<std::uint32_t>(36000000)] { return *clock += 7919; };
    env.localNow = [] { return QDateTime(QDate(2026, 12, 16), QTime(15, 0, 0)); };
    env.locale = QLocale::c();
    env.resultsLogPath = resultsLogPath;
    return env;
}

} // namespace testsupport
