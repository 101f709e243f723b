// SPDX-License-Identifier: MIT
// Applying a handle's edits again, to the file as another program left it.
#pragma once

#include "config/status.h"

struct CfgHandle;
namespace inistore {
class Document;
}

namespace config {

// Applies the handle's edits to `current` in their order, each through the
// item setter that made it: scalar and board sets as values, each resource
// added before the first change of the full list as an append, and the
// full list as what the handle changed in it (list_merge.h), or, when the
// handle never read the list before replacing it, as the handle's whole
// list. Gives the first result that is not Status::Ok; `current` may then
// be partly changed and must not be saved. Throws std::bad_alloc when
// memory runs out.
Status replayEdits(const CfgHandle& handle, inistore::Document& current);

}  // namespace config
