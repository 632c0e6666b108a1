// The world a run starts in: the saved tuning settings, overridden by --a4=HZ and
// --temperament=NAME|FILE.scl.
#pragma once

#include "exercise/Tuning.h"
#include "ui/TuningSettings.h"

#include "app/CommandLine.h"
#include <QString>

namespace app {

/// The world of this run: the saved settings at `settingsPath`, overridden by --a4 and
/// --temperament for this run only. A bad option is an error (the French sentence); a saved
/// Scala file that no longer reads falls back to equal temperament, with `warning` saying so.
struct TuningRun {
    std::optional<ui::TuningChoice> choice;
    QString error;
    QString warning;
};
TuningRun tuningForRun(const CommandLine& line, const QString& settingsPath);

} // namespace app
