// SPDX-License-Identifier: MIT
// The classifier on arbitrary bytes: the answer is a type code (never 8),
// and does not depend on case.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "iniconf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);  // cut at a NUL by the C call
  const std::uint32_t type = cfgIsValidRsrcName(name.c_str());
  if (type > 9 || type == 8) {
    std::fprintf(stderr, "type %u\n", type);
    std::abort();
  }
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (cfgIsValidRsrcName(upper.c_str()) != type || cfgIsValidRsrcName(lower.c_str()) != type) {
    std::fprintf(stderr, "case changes the type of %s\n", name.c_str());
    std::abort();
  }
  return 0;
}
