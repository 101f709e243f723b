// SPDX-License-Identifier: MIT
// A library status that becomes one of the package's exceptions
// (iniconf.errors) when it reaches Python.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "iniconf.h"

namespace pyext {

struct StatusError : std::runtime_error {
  StatusError(std::int32_t status, const std::string& message, std::string why = {}, std::string failedStep = {},
              int systemCode = 0)
      : std::runtime_error(message),
        code(status),
        reason(std::move(why)),
        step(std::move(failedStep)),
        errnum(systemCode) {}
  std::int32_t code;
  std::string reason;  // the system's words, where there are any
  std::string step;    // what was being done: "lock", "rename", ...
  int errnum;          // errno, or 0 for a refusal of the library's own
};

// Throws StatusError for anything but CFG_SUCCESS.
void check(std::int32_t status, const std::string& what);

// The words for a status, as the tool says them.
std::string describeStatus(std::int32_t status);

}  // namespace pyext
