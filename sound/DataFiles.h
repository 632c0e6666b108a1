// Where the program's installed data files are.
#pragma once

#include <filesystem>

namespace sound {

/// The folder of the program's data files, <prefix>/share/sonavire, found from the running
/// program's own path so that any installation prefix works; empty when there is none (a
/// program run from the build tree).
std::filesystem::path dataDir();

} // namespace sound
