// Where the program's installed data files are.
#include "sound/DataFiles.h"

#include <system_error>

namespace sound {

std::filesystem::path dataDir()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path dir = (program.parent_path() / SONAVIRE_DATADIR_FROM_BINDIR).lexically_normal();
    return std::filesystem::is_directory(dir, error) ? dir : std::filesystem::path{};
}

} // namespace sound
