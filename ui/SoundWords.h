// The words of the sound's failures: why an audio driver cannot play and why nothing sounds,
// in French, each with what to do.
#pragma once

#include "sound/SoundChoices.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ui {

/// Why the audio driver `driverId` cannot play now; empty when it works.
QString driverStateText(const sound::DriverState& state, const std::string& driverId);

/// One cause of silence, in a sentence that says what to do.
QString silenceCauseText(const sound::SilenceCause& cause);

/// Every cause, one sentence each, in their order.
QStringList silenceCauseTexts(const std::vector<sound::SilenceCause>& causes);

/// What is missing, in one sentence with what to do: the weightiest cause, or, when no audio
/// driver at all can play, that no sound server answers. Empty without a cause.
QString silenceHeadline(const std::vector<sound::SilenceCause>& causes);

} // namespace ui
