// A system error (errno) in French: the one place where the program words one, so that no
// message of the C library's own language stands inside a French sentence.
#pragma once

#include <string>

namespace files {

/// Why a system call failed, in French, from its errno ("accès refusé", "le disque est plein").
/// An errno without words of its own gives "erreur système n° N".
std::string systemErrorText(int error);

} // namespace files
