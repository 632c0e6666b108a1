// The world a run plays in: the saved tuning settings, overridden by --a4=HZ and
// --temperament=NAME|FILE.scl, the same for every window the run opens.
#pragma once

#include "app/CommandLine.h"
#include "exercise/TuningChoice.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

/// The world of this run: the saved settings at `settingsPath`, overridden by --a4 and
/// --temperament for this run only. A bad option is an error (the French sentence). What the
/// saved settings hold that cannot be used is left at its default (a saved Scala file that no
/// longer reads gives equal temperament), with one sentence each in `warnings`, for the window.
struct TuningRun {
    std::optional<exercise::TuningChoice> choice;
    QString error;
    QStringList warnings;
};
TuningRun tuningForRun(const CommandLine& line, const QString& settingsPath);

} // namespace app
