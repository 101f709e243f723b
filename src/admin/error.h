// SPDX-License-Identifier: MIT
// How an operation on a configuration fails: one line of words for a
// person, and what kind of failure it is, for the front end to map to its
// own (an exit status, an exception class).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace admin {

enum class ErrorKind : std::uint8_t {
  Failed,       // the file could not be opened, read or saved, or the library refused
  BadValue,     // a value given to the operation is not one it takes
  InvalidName,  // a resource name that is not valid
  Conflict,     // a name or an alias already taken
  NotFound,     // no such resource or alias
  Document,     // not a configuration document (its field's place in the words)
  Changed,      // another program saved the file between the read and the save
};

struct Error : std::runtime_error {
  explicit Error(const std::string& message, ErrorKind errorKind = ErrorKind::Failed)
      : std::runtime_error(message), kind(errorKind) {}
  ErrorKind kind;
};

}  // namespace admin
