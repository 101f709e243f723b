// Applying a handle's edits again, to the file as another program left it.
#pragma once

struct CfgHandle;
namespace inistore {
class Document;
}

namespace config {

// Applies the handle's edits to `current` in their order: scalar and board
// sets as values, each added resource as an append, and a full replacement
// as the replacement of every resource table and the alias list with what
// the handle's document holds (resources added after it are in those
// tables already; those added before it were replaced by it). Throws
// std::bad_alloc when memory runs out.
void replayEdits(const CfgHandle& handle, inistore::Document& current);

}  // namespace config
