// SPDX-License-Identifier: MIT
// What a handle changed in the full list, applied to the list that another
// program saved meanwhile.
#pragma once

#include <vector>

#include "config/reader.h"
#include "iniconf.h"

namespace config {

// The list to write: `theirs`, the list as the file holds it now, with what
// `mine` changes against `base` (the list as this handle saw it before its
// first full replacement): resources added, removed or changed, aliases
// among their fields. A resource that this handle left as it was stays as
// `theirs` has it, or absent when `theirs` removed it; where both changed
// one, `mine` wins. Table records are matched by name (the first, second,
// ... record of a name), alias-only records by name and alias. The records
// point into the three lists' serial blocks.
std::vector<CfgRsrcRecord> mergeLists(const ResourceList& base, const ResourceList& theirs, const ResourceList& mine);

}  // namespace config
