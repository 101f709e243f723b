// SPDX-License-Identifier: MIT
#include "config/read_unsigned.h"

namespace config {

// Turns the document's optional lookup result into an in-out value and a found flag.
bool cfgReadUnsigned(const inistore::Document* doc, std::string_view section, std::string_view key,
                     std::uint32_t* value) {
  const std::optional<std::uint32_t> found = doc->findUnsigned(section, key);
  // Tests presence, so a found 0 still replaces a preset of 1.
  if (found) *value = *found;
  return found.has_value();
}

}  // namespace config
