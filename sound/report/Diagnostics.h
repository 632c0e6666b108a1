// Failures met away from the user's actions (a soundfont that will not load, a file that can no
// longer be written): one sink, given by the program, that every part reports to.
#pragma once

#include "sound/report/Failure.h"

#include <functional>
#include <string>

namespace sound {

/// Who must hear of it: the terminal only, or the user too (a message in the window).
enum class Audience { Log, User };

struct Diagnostic {
    Audience audience = Audience::Log;
    std::string source; ///< what failed, in French: "synthétiseur", "journal MIDI", ...
    std::string text; ///< why, in French, when it is not `failure` (a library's own line)
    Failure failure{}; ///< why, as a kind and its data, worded by diagnosticText()
    /// Where the user is told, a later diagnostic of the same topic replaces this one: a lost
    /// sound server's notice goes once the server is back. Empty: each stands alone.
    std::string topic{};
};

/// Why, in French: the failure's words, else the text.
std::string diagnosticText(const Diagnostic& diagnostic);

/// The topic of the embedded synthesizer's audio output: lost, then back.
inline constexpr const char* kAudioOutputTopic = "sortie audio";

/// Called from any thread: the synthesizer reports from its loader and audio threads.
using Diagnostics = std::function<void(const Diagnostic&)>;

/// "sonavire : source : text" on stderr: what a sink of the program prints, and what is used
/// where none is given.
void printDiagnostic(const Diagnostic& diagnostic);

/// Reports to the sink, or prints when there is none.
inline void report(const Diagnostics& sink, const Diagnostic& diagnostic)
{
    if (sink)
        sink(diagnostic);
    else
        printDiagnostic(diagnostic);
}

} // namespace sound
