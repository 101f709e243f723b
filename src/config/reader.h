// The resource reader: get items 7 (every resource, then the alias-only
// ones) and 10-13 (one interface's table).
#pragma once

#include <cstdint>

#include "config/aliases.h"
#include "config/resources.h"
#include "iniconf.h"
#include "inistore/document.h"

namespace config {

// Both fill `list` with a calloc'd array that becomes the caller's. When
// there is nothing to return: CFG_ERR_NO_RESOURCES; when memory runs out:
// CFG_ERR_NO_MEMORY; either way count 0 and records null.
std::int32_t readAllResources(const inistore::Document* doc, CfgRsrcList* list);
std::int32_t readSectionResources(const inistore::Document* doc, const SectionLayout& layout, CfgRsrcList* list);

}  // namespace config
