// SPDX-License-Identifier: MIT
#include "status_error.h"

namespace pyext {

// Puts a library status into words and, for anything but success, throws it as a StatusError whose
// message is the caller's text, a colon and those words.
std::string describeStatus(std::int32_t status) {
  switch (status) {
    case CFG_SUCCESS:
      return "success";
    case CFG_ERR_OPEN:
      return "the configuration could not be opened";
    case CFG_ERR_INVALID_RSRC_NAME:
      return "a resource name is not valid";
    case CFG_ERR_INVALID_ARG:
      return "an argument is not valid";
    case CFG_ERR_INVALID_ITEM:
      return "no such item";
    case CFG_ERR_NO_RESOURCES:
      return "no resources";
    case CFG_ERR_SAVE:
      return "the file could not be written";
    case CFG_ERR_INVALID_HANDLE:
      return "the configuration is closed";
    case CFG_ERR_NO_MEMORY:
      return "out of memory";
    default:
      return "error " + std::to_string(status);
  }
}

void check(std::int32_t status, const std::string& what) {
  // Only code and message are given: reason and step stay empty and errnum 0, so a failure that
  // has the system's words must be thrown as a StatusError directly.
  if (status != CFG_SUCCESS) throw StatusError(status, what + ": " + describeStatus(status));
}

}  // namespace pyext
