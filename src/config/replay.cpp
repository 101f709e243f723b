// SPDX-License-Identifier: MIT
#include "config/replay.h"

#include <vector>

#include "config/handle.h"
#include "config/items.h"
#include "config/list_merge.h"
#include "config/reader.h"

namespace config {
namespace {

// The record view borrows the vector's storage for the call only. An empty list goes to the setter
// as count 0 with null records.
Status writeList(inistore::Document& current, std::vector<CfgRsrcRecord>& list) {
  const CfgRsrcList records{static_cast<std::uint32_t>(list.size()), list.empty() ? nullptr : list.data()};
  return setOnDocument(current, *findItem(CFG_ITEM_RESOURCES), ItemArg::at(&records));
}

// `mine` is read from the handle's document as it stands now, not as it stood when the list was
// set, so it already holds resources added later.
Status replayList(const CfgHandle& handle, inistore::Document& current) {
  const ResourceList mine(*handle.document);
  std::vector<CfgRsrcRecord> list;
  // With a base text, three lists are compared: the base, the file's present list and the
  // handle's.
  if (const std::optional<std::string>& base = handle.edits.listBase()) {
    inistore::Document before;
    before.parse(*base);
    // The merged records point into the serial blocks of all three lists,
    // which must outlive the write.
    const ResourceList baseList(before);
    const ResourceList theirs(current);
    list = mergeLists(baseList, theirs, mine);
    return writeList(current, list);
  }
  for (std::uint32_t i = 0; i < mine.size(); ++i) list.push_back(mine[i]);
  return writeList(current, list);
}

}  // namespace

Status replayEdits(const CfgHandle& handle, inistore::Document& current) {
  // For the edits add A, set the list, add B: A is appended, the list step writes a list that
  // already has B, and the last step is skipped. Without the flag B would be added a second time.
  bool listDone = false;
  for (const Edit& edit : handle.edits.edits()) {
    const ItemInfo& item = *findItem(edit.item);
    Status result = Status::Ok;
    switch (item.kind) {
      case ItemKind::Resources:
        result = replayList(handle, current);
        listDone = true;
        break;
      case ItemKind::AddResource:
        // Once the list is replayed, what was added after it is in it.
        if (!listDone) {
          const CfgRsrcRecord record = handle.edits.addedRecord(edit);
          result = setOnDocument(current, item, ItemArg::at(&record));
        }
        break;
      default:
        result = setOnDocument(current, item, ItemArg::of(edit.value));
        break;
    }
    if (result != Status::Ok) return result;
  }
  return Status::Ok;
}

}  // namespace config
