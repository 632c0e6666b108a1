// The terminal's form of a diagnostic.
#include "sound/report/Diagnostics.h"

#include <cstdio>

namespace sound {

void printDiagnostic(const Diagnostic& diagnostic)
{
    // One call, so that lines of several threads never interleave.
    if (diagnostic.source.empty())
        std::fprintf(stderr, "sonavire : %s\n", diagnostic.text.c_str());
    else
        std::fprintf(stderr, "sonavire : %s : %s\n", diagnostic.source.c_str(), diagnostic.text.c_str());
}

} // namespace sound
