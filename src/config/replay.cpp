#include "config/replay.h"

#include "config/handle.h"
#include "config/items.h"
#include "config/writer.h"

namespace config {

void replayEdits(const CfgHandle& handle, inistore::Document& current) {
  const std::vector<Edit>& edits = handle.edits.edits();
  std::size_t lastList = edits.size();
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].item == CFG_ITEM_RESOURCES) lastList = i;
  }
  const bool replaced = lastList < edits.size();
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const Edit& edit = edits[i];
    const ItemInfo* item = findItem(edit.item);
    if (item == nullptr) continue;
    switch (item->kind) {
      case ItemKind::Resources:
        if (i == lastList) copyResourceTables(*handle.document, current);
        break;
      case ItemKind::AddResource:
        if (!replaced) {
          const CfgRsrcRecord record = handle.edits.addedRecord(edit);
          setOnDocument(current, *item, ItemArg::at(&record));
        }
        break;
      default:
        setOnDocument(current, *item, ItemArg::of(edit.value));
        break;
    }
  }
}

}  // namespace config
