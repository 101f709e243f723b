// SPDX-License-Identifier: MIT
// Building resource records and reading lists back, for the tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iniconf.h"

namespace testing_support {

// Builds zero-filled records and serial attributes from plain arguments, and wraps getting and
// setting a resource list. A get copies the records out and frees the library's array; a set lends
// the vector's own storage for the length of the call.
inline CfgRsrcRecord record(const std::string& name, const std::string& alias = "", std::uint32_t enabled = 1,
                            std::uint32_t isStatic = 0) {
  CfgRsrcRecord r{};
  // Copies at most one character less than the field holds; the zeroed record supplies the
  // terminator, so a longer name is cut short.
  std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
  std::strncpy(r.alias, alias.c_str(), sizeof r.alias - 1);
  r.enabled = enabled;
  r.isStatic = isStatic;
  return r;
}

inline CfgAsrlAttrs serial(const std::string& systemName, std::uint32_t baud, std::uint32_t dataBits = 8,
                           std::uint32_t parity = 0, std::uint32_t stopBits = 10, std::uint32_t flow = 0) {
  CfgAsrlAttrs a{};
  std::strncpy(a.systemName, systemName.c_str(), sizeof a.systemName - 1);
  a.baudRate = baud;
  a.dataBits = dataBits;
  a.parity = parity;
  a.stopBits = stopBits;
  a.flowCtrl = flow;
  return a;
}

// The records of a list get, copied; the array is released at once.
struct ListResult {
  std::int32_t status;
  std::vector<CfgRsrcRecord> records;
};

inline ListResult getList(CfgHandle* handle, std::int32_t item) {
  CfgRsrcList list;
  // A junk count and pointer to start with, so that a failing get which leaves the list untouched
  // is caught by the checks below.
  list.count = 12345;
  list.records = reinterpret_cast<CfgRsrcRecord*>(&list);  // must be overwritten
  ListResult result;
  result.status = cfgGetConfigItem(handle, item, &list);
  if (list.records != nullptr) result.records.assign(list.records, list.records + list.count);
  if (result.status != CFG_SUCCESS) {
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.records, nullptr);
  }
  // The caller owns the array after a get. It is freed only after the copy, and a null pointer is
  // harmless to free.
  std::free(list.records);
  return result;
}

inline std::int32_t setList(CfgHandle* handle, std::vector<CfgRsrcRecord> records) {
  // An empty vector is passed as count 0 with a null pointer, since data() need not be null then.
  CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.empty() ? nullptr : records.data()};
  return cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list);
}

}  // namespace testing_support
