// SPDX-License-Identifier: MIT
// Access control lists set as a user would set them, through setfacl(1),
// which shares no code with the library.
#pragma once

#include <cstdlib>
#include <string>

namespace testing_support {

// Runs "setfacl <args> <path>"; true when it succeeded.
inline bool setfacl(const std::string& args, const std::string& path) {
  return std::system(("setfacl " + args + " \"" + path + "\" 2>/dev/null").c_str()) == 0;
}

}  // namespace testing_support
