// The resource reader: get items 7 (every resource, then the alias-only
// ones) and 10-13 (one interface's table).
#pragma once

#include <cstdint>

#include "config/aliases.h"
#include "config/resources.h"
#include "config/status.h"
#include "iniconf.h"
#include "inistore/document.h"

namespace config {

// Both fill `list` with a calloc'd array that becomes the caller's. When
// there is nothing to return: Status::NoResources; when memory runs out:
// Status::NoMemory; either way count 0 and records null.
Status readAllResources(const inistore::Document* doc, CfgRsrcList* list);
Status readSectionResources(const inistore::Document* doc, const SectionLayout& layout, CfgRsrcList* list);

}  // namespace config
