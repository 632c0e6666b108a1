// The command line's tuning options: --tuning-settings, --a4=HZ, --temperament=NAME|FILE.scl.
#pragma once

#include "exercise/Tuning.h"
#include "ui/TuningSettings.h"

#include <QCommandLineParser>
#include <QString>

namespace app {

/// Adds the three options to a parser (the early one and the real one alike).
void addTuningOptions(QCommandLineParser& parser);
/// --tuning-settings: the "Sonavire — Accord" window alone, no MIDI output.
bool tuningSettingsOnly(const QCommandLineParser& parser);

/// The world of this run: the saved settings at `settingsPath`, overridden by --a4 and
/// --temperament for this run only. A bad option is an error (the French sentence); a saved
/// Scala file that no longer reads falls back to equal temperament, with `warning` saying so.
struct TuningRun {
    std::optional<ui::TuningChoice> choice;
    QString error;
    QString warning;
};
TuningRun tuningForRun(const QCommandLineParser& parser, const QString& settingsPath);

} // namespace app
