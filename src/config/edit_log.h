// SPDX-License-Identifier: MIT
// What a handle has set since it was opened, in order: the edits that a
// save applies again to the file when another program changed it meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/resources.h"
#include "iniconf.h"
#include "rsrcname/rsrc_name.h"

namespace config {

struct Edit {
  std::int32_t item = 0;
  std::uint32_t value = 0;  // scalar and board items
  std::uint32_t added = 0;  // item 9: the record's index in the log's records
};

struct AddedResource {
  CfgRsrcRecord record{};
  CfgAsrlAttrs attrs{};  // the serial block the record pointed to, if any
  bool hasAttrs = false;
};

class EditLog {
 public:
  // Notes a set that succeeded. Each throws std::bad_alloc and then notes
  // nothing.
  void noteValue(std::int32_t item, std::uint32_t value) { edits_.push_back(Edit{item, value, 0}); }
  void noteAdded(const CfgRsrcRecord& record) {
    AddedResource added;
    added.record = record;
    // ifaceData holds a pointer only in a serial record.
    const SectionLayout* layout = rsrcSectionOf(rsrcname::classify(fieldText(record.name)));
    if (layout != nullptr && layout->hasSerial && record.ifaceData.asrlAttrs != nullptr) {
      added.attrs = *record.ifaceData.asrlAttrs;
      added.hasAttrs = true;
    }
    added.record.ifaceData.asrlAttrs = nullptr;
    added_.push_back(added);
    try {
      edits_.push_back(Edit{CFG_ITEM_ADD_RESOURCE, 0, static_cast<std::uint32_t>(added_.size() - 1)});
    } catch (...) {
      added_.pop_back();
      throw;
    }
  }
  // Notes the first full replacement that changed the list. `base` is the
  // handle's document as it was just before it, when the handle had read
  // the list: the replay then applies what the handle changed in the list;
  // without it, the handle's list replaces the whole list. Later
  // replacements, and resources added after this one, are part of the
  // handle's list by then and need no note.
  void noteList(std::optional<std::string> base) {
    edits_.push_back(Edit{CFG_ITEM_RESOURCES, 0, 0});
    listBase_ = std::move(base);
    listNoted_ = true;
  }
  bool listNoted() const { return listNoted_; }
  const std::optional<std::string>& listBase() const { return listBase_; }

  const std::vector<Edit>& edits() const { return edits_; }
  // An added record as the writer takes it, its serial block restored.
  CfgRsrcRecord addedRecord(const Edit& edit) const {
    const AddedResource& added = added_[edit.added];
    CfgRsrcRecord record = added.record;
    if (added.hasAttrs) record.ifaceData.asrlAttrs = const_cast<CfgAsrlAttrs*>(&added.attrs);
    return record;
  }

 private:
  std::vector<Edit> edits_;
  std::vector<AddedResource> added_;
  bool listNoted_ = false;
  std::optional<std::string> listBase_;
};

}  // namespace config
