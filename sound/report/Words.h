// The French words of the sound library's failures: every sentence it shows or logs about one is
// made here.
#pragma once

#include "sound/report/Failure.h"
#include "sound/report/ThreadPriority.h"

#include <string>
#include <vector>

namespace sound {

/// The failure in French, as the end of a message ("le port MIDI 3 n'existe pas") or, for the
/// causes of silence that say what to do, as a whole sentence.
std::string describe(const Failure& failure);

/// An audio thread's scheduling, for the log: "priorité temps réel accordée (SCHED_FIFO 60)",
/// "priorité normale", or "priorité temps réel refusée (...) : priorité normale".
std::string describe(const ThreadPriority& priority);

/// Where a diagnostic comes from, as the user reads it before its words: the embedded
/// synthesizer, the audio output as a whole (its loss and return), one audio output by its name
/// ("sortie audio pulseaudio").
inline constexpr const char* kSynthSource = "synthétiseur";
inline constexpr const char* kAudioOutputSource = "sortie audio";
std::string audioOutputSource(const std::string& name);

/// What is missing when nothing sounds, in one sentence with what to do, from the causes of
/// silence (the weightiest first): that no sound server answers when no audio driver at all can
/// play, else the first cause. Empty without a cause.
std::string silenceHeadline(const std::vector<Failure>& causes);

} // namespace sound
