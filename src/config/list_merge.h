// SPDX-License-Identifier: MIT
// What a handle changed in the full list, applied to the list that another
// program saved meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "config/reader.h"
#include "iniconf.h"

namespace config {

// The merged records, and for each the table it was read from
// (ResourceList::tableOf), which keeps a record whose name no table takes
// where its list had it. The records point into the lists' serial blocks.
struct MergedList {
  std::vector<CfgRsrcRecord> records;
  std::vector<std::uint32_t> tables;
};

// The list to write: `theirs`, the list as the file holds it now, with what
// `mine` changes against `base` (the list as this handle saw it before its
// first full replacement): resources added, removed or changed. A resource
// that this handle left as it was stays as `theirs` has it, or absent when
// `theirs` removed it; where both changed one, `mine` wins, except for its
// alias when this handle left that as it was. Table records are matched by
// name (the first, second, ... record of a name), alias-only records by
// name and alias. An alias that one list holds as an alias-only record and
// another as a table record's (a resource's second alias, once its first
// is taken away) is merged as that resource's alias, whichever record
// holds it: it stays unless a program took it away, or when one gave it.
//
// Then every alias names one resource (aliases and names compared
// regardless of ASCII case): of the resources that hold it, the one this
// handle gave it to keeps it, else the one `theirs` gave it to, else the
// first in the list; every other one loses it, a table record by keeping
// no alias, an alias-only record by going.
MergedList mergeLists(const ResourceList& base, const ResourceList& theirs, const ResourceList& mine);

}  // namespace config
