// SPDX-License-Identifier: MIT
// The resource reader: get items 7 (every resource, then the alias-only
// ones) and 10-13 (one interface's table).
#pragma once

#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "config/aliases.h"
#include "config/c_array.h"
#include "config/resources.h"
#include "config/status.h"
#include "iniconf.h"
#include "inistore/document.h"

namespace config {

// Both fill `list` with a calloc'd array that becomes the caller's; serial
// records point to the library's blocks. When there is nothing to return:
// Status::NoResources; when memory runs out: Status::NoMemory; either way
// count 0 and records null. A count larger than the entries that the
// section holds makes up no entries past the last one there.
Status readAllResources(const inistore::Document* doc, CfgRsrcList* list);
Status readSectionResources(const inistore::Document* doc, const SectionLayout& layout, CfgRsrcList* list);

// The full list of a document as item 7 gives it, with serial blocks of its
// own rather than the library's, so that reading it disturbs no caller's
// records: for the library's own use (a save that applies a handle's list
// to the file another program saved). Throws std::bad_alloc.
class ResourceList {
 public:
  explicit ResourceList(const inistore::Document& doc);
  ResourceList(const ResourceList&) = delete;
  ResourceList& operator=(const ResourceList&) = delete;
  std::uint32_t size() const { return count_; }
  const CfgRsrcRecord& operator[](std::uint32_t i) const { return records_[i]; }
  // The interface type of the table that record i was read from, which its
  // name need not tell (a hand-edited name may be of another interface, or
  // of none); CFG_RSRC_INVALID for an alias-only record.
  std::uint32_t tableOf(std::uint32_t i) const;

 private:
  CArray<CfgRsrcRecord> records_;
  std::unordered_map<std::uint64_t, CfgAsrlAttrs> blocks_;
  std::uint32_t count_ = 0;
  std::uint32_t tableEnds_[std::size(rsrcSections)] = {};  // the records of rsrcSections[s] end here
};

}  // namespace config
