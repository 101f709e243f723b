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

// The kind's name, for front ends that map it by name ("conflict").
inline const char* kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadValue:
      return "bad_value";
    case ErrorKind::InvalidName:
      return "invalid_name";
    case ErrorKind::Conflict:
      return "conflict";
    case ErrorKind::NotFound:
      return "not_found";
    case ErrorKind::Document:
      return "document";
    case ErrorKind::Changed:
      return "changed";
    case ErrorKind::Failed:
      break;
  }
  return "failed";
}

struct Error : std::runtime_error {
  explicit Error(const std::string& message, ErrorKind errorKind = ErrorKind::Failed)
      : std::runtime_error(message), kind(errorKind) {}
  ErrorKind kind;
};

}  // namespace admin
