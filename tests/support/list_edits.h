// SPDX-License-Identifier: MIT
// Edits of the full list (item 7) as a program makes them: the list read,
// changed in memory and written back.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iniconf.h"
#include "records.h"

namespace testing_support {

using ListChange = std::function<void(std::vector<CfgRsrcRecord>&)>;

// Reads the handle's full list, changes it and writes it back; gives the
// first status that is not 0.
inline std::int32_t editList(CfgHandle* handle, const ListChange& change) {
  ListResult read = getList(handle, CFG_ITEM_RESOURCES);
  if (read.status != CFG_SUCCESS && read.status != CFG_ERR_NO_RESOURCES) return read.status;
  change(read.records);
  return setList(handle, read.records);
}

// Whether two aliases are one, regardless of ASCII case.
inline bool sameAlias(const char* a, const std::string& b) {
  return std::strlen(a) == b.size() && std::equal(b.begin(), b.end(), a, [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Gives `alias` to the resource `name`: whatever else held it loses it (an
// alias-only record goes), and a name the list lacks gets an alias-only
// record.
inline void moveAlias(std::vector<CfgRsrcRecord>& list, const std::string& alias, const std::string& name) {
  std::erase_if(list, [&](const CfgRsrcRecord& r) { return r.aliasOnly != 0 && sameAlias(r.alias, alias); });
  bool named = false;
  for (CfgRsrcRecord& r : list) {
    if (sameAlias(r.alias, alias)) r.alias[0] = '\0';
    if (name == r.name) {
      std::strncpy(r.alias, alias.c_str(), sizeof r.alias - 1);
      named = true;
    }
  }
  if (!named) {
    list.push_back(record(name, alias));
    list.back().aliasOnly = 1;
  }
}

// Takes `alias` from whatever holds it; gives the list.
inline std::vector<CfgRsrcRecord>& removeAlias(std::vector<CfgRsrcRecord>& list, const std::string& alias) {
  std::erase_if(list, [&](const CfgRsrcRecord& r) { return r.aliasOnly != 0 && sameAlias(r.alias, alias); });
  for (CfgRsrcRecord& r : list) {
    if (sameAlias(r.alias, alias)) r.alias[0] = '\0';
  }
  return list;
}

inline void setEnabled(std::vector<CfgRsrcRecord>& list, const std::string& name, std::uint32_t enabled) {
  for (CfgRsrcRecord& r : list) {
    if (name == r.name) r.enabled = enabled;
  }
}

}  // namespace testing_support
