// SPDX-License-Identifier: MIT
// Names that a save gives the files it makes beside its target: random
// letters for a temporary file, and a name for a file made unnamed.
#pragma once

#include <string>

namespace platform::posix {

// kTempRandomLength random letters and digits, from the kernel's generator.
std::string randomTempLetters();

// Gives the unnamed file `file` the name `name` in `directory`: by its
// descriptor where the process may (root), else through /proc. False with
// errno set when it could not.
bool nameUnnamed(int file, int directory, const std::string& name);

}  // namespace platform::posix
