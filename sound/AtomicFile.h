// Whole-file writes that a crash or a concurrent reader never sees half done.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace sound {

/// Writes bytes to a temporary file in path's folder, flushes it to the disk, then renames it
/// over path: a reader sees the old file or the new one, whole, even after a power cut. The
/// folder must exist. On failure nothing is left behind and path keeps its old content.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const unsigned char> bytes);

} // namespace sound
