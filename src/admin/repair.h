// SPDX-License-Identifier: MIT
// Mending a configuration file of what `lint` reports as errors, without
// guessing: what `iniconf repair` writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace admin {

struct RepairStep {
  std::size_t line = 0;  // the line of the file it concerns, from 1
  std::string what;
};

struct Repaired {
  std::string text;               // the whole file; every line not mended keeps its bytes
  std::vector<RepairStep> steps;  // in line order; none when there is nothing to mend
};

Repaired repairText(std::string_view bytes);

}  // namespace admin
