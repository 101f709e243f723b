// SPDX-License-Identifier: MIT
// The problems of a configuration file, each with its line: what `iniconf
// lint` reports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace admin {

// Errors are what `repair` mends; warnings need a person to decide; notes
// tell what every reader takes alike.
enum class Severity { Error, Warning, Info };
const char* severityName(Severity severity);

struct Finding {
  std::size_t line = 0;  // from 1
  Severity severity = Severity::Error;
  const char* kind = "";  // a short name of the problem, for scripts
  std::string message;
};

// Every problem of the file's bytes, in line order.
std::vector<Finding> lintText(std::string_view bytes);

}  // namespace admin
