// SPDX-License-Identifier: MIT
#include "config/replay.h"

#include <vector>

#include "config/handle.h"
#include "config/items.h"
#include "config/list_merge.h"
#include "config/reader.h"
#include "config/writer.h"

namespace config {
namespace {

// Writes the list, each record whose name no table takes kept in the
// table it was read from: another program's entries (an alias of a name
// that item 9 took, a name someone typed into the file) are not this
// handle's to refuse.
Status writeList(inistore::Document& current, MergedList& list) {
  std::vector<CfgRsrcRecord>& records = list.records;
  const CfgRsrcList written{static_cast<std::uint32_t>(records.size()), records.empty() ? nullptr : records.data()};
  return replaceResourcesAsRead(&current, &written, list.tables.data());
}

Status replayList(const CfgHandle& handle, inistore::Document& current) {
  const ResourceList mine(*handle.document);
  if (const std::optional<std::string>& base = handle.edits.listBase()) {
    inistore::Document before;
    before.parse(*base);
    // The merged records point into the serial blocks of all three lists,
    // which must outlive the write.
    const ResourceList baseList(before);
    const ResourceList theirs(current);
    MergedList merged = mergeLists(baseList, theirs, mine);
    return writeList(current, merged);
  }
  MergedList list;
  for (std::uint32_t i = 0; i < mine.size(); ++i) {
    list.records.push_back(mine[i]);
    list.tables.push_back(mine.tableOf(i));
  }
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
