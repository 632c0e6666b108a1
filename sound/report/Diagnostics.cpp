// The terminal's form of a diagnostic.
#include "sound/report/Diagnostics.h"

#include "sound/report/Words.h"

#include <cstdio>

namespace sound {

std::string diagnosticText(const Diagnostic& diagnostic)
{
    return diagnostic.failure ? describe(diagnostic.failure) : diagnostic.text;
}

void printDiagnostic(const Diagnostic& diagnostic)
{
    const std::string text = diagnosticText(diagnostic);
    // One call, so that lines of several threads never interleave.
    if (diagnostic.source.empty())
        std::fprintf(stderr, "sonavire : %s\n", text.c_str());
    else
        std::fprintf(stderr, "sonavire : %s : %s\n", diagnostic.source.c_str(), text.c_str());
}

} // namespace sound
