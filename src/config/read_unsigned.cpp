#include "config/read_unsigned.h"

#include "inistore/ini_store.h"

namespace config {

int cfgReadUnsigned(const inistore::Document* doc, std::string_view section, std::string_view key,
                    std::uint32_t* value) {
  std::uint32_t local = *value;
  const int result = inistore::iniReadUnsigned(doc, section, key, &local);
  *value = local;
  return result;
}

}  // namespace config
