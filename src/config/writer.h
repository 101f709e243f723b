// SPDX-License-Identifier: MIT
// The resource writer: set items 9 (add one resource) and 7 (replace the
// alias list and every resource table).
#pragma once

#include <cstdint>

#include "config/resources.h"
#include "config/status.h"
#include "iniconf.h"
#include "inistore/document.h"

namespace config {

// Appends the record to its interface's table and its alias to the alias
// list. A name of a type without a table (invalid ones included) adds only
// the alias. Status::InvalidArg for a null record or an ASRL record without
// a block; nothing is written then.
Status addResource(inistore::Document* doc, const CfgRsrcRecord* record);

// Replaces the alias list and every resource table with the list, keeping
// the two TCPIP settings. An alias entry that two records of the list give
// alike is written once. Every record is checked before anything changes:
// Status::InvalidRsrcName at the first invalid name, Status::InvalidArg
// for a malformed list or an ASRL record to be written without a block.
Status replaceResources(inistore::Document* doc, const CfgRsrcList* list);

// The same, for a list read from documents (a save that applies a
// handle's list to the file another program saved): a record that the
// replacement would refuse for its name, one that is not a valid resource
// name or a serial name read from another table without serial settings,
// is written as it was read instead: to the table `tables[p]` it was read
// from (CFG_RSRC_INVALID for an alias-only record, which keeps its alias
// entry only).
Status replaceResourcesAsRead(inistore::Document* doc, const CfgRsrcList* list, const std::uint32_t* tables);

// Writes the keys of entry `index` of the layout's section; not its count.
void writeRsrcEntry(inistore::Document* doc, const SectionLayout& layout, std::uint32_t index,
                    const CfgRsrcRecord& record);

}  // namespace config
