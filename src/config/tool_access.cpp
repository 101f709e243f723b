// SPDX-License-Identifier: MIT
#include "config/tool_access.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <set>

#include "config/aliases.h"
#include "config/handle.h"
#include "config/items.h"
#include "config/reader.h"
#include "config/resources.h"
#include "config/section_scan.h"
#include "inistore/document_file.h"
#include "inistore/parsed_match.h"

namespace config {

// Lets callers outside the library inspect and steer an open configuration: some functions answer
// from how the handle was loaded, others scan or read its document, and the rest change the
// handle. They share the handle's loaded result, its modified mark, its document and its held
// lock. holdSaveLock stores the lock that replaceText demands, and replaceText sets the mark that
// documentChanged tests first. A copy from trialCopyOf counts as refused, so replaceText turns it
// down as well.
LoadState loadStateOf(const CfgHandle* handle) {
  LoadState state;
  state.existed = handle->loaded != platform::ReadResult::Missing;
  state.refused = handle->loaded == platform::ReadResult::Failed;
  state.reason = handle->loadError.reason;
  return state;
}

std::vector<std::uint32_t> boardsHeld(const CfgHandle* handle) {
  std::set<std::uint32_t> held;
  // The set both sorts the numbers and drops repeats, so two keys that give board 3 yield one
  // entry.
  handle->document->scanEntries("GPIB-CONFIG", [&](std::string_view key, std::string_view) {
    const auto parts = splitNumberedKey(key);
    if (parts && parts->index <= 0xFFFFu && inistore::foldEqual(parts->prefix, "Board")) held.insert(parts->index);
    return true;
  });
  return std::vector<std::uint32_t>(held.begin(), held.end());
}

bool machinePath(std::string& path, PathSource& from, std::string* ignoredRegistryType) {
  char buffer[kPathBufferSize] = {};
  // On failure `path` keeps its former value, as it is assigned only after the build succeeds.
  if (cfgBuildConfigPath(buffer, &from, ignoredRegistryType) < 0) return false;
  path = buffer;
  return true;
}

bool pathExists(const std::string& path) { return platform::current().exists(path); }

std::vector<std::uint32_t> tableOrder() {
  std::vector<std::uint32_t> types;
  // tableSizes walks the same array, which is what makes position i mean the same table in both
  // results.
  for (const SectionLayout& layout : rsrcSections) types.push_back(layout.type);
  return types;
}

namespace {

// The keys of a table entry of this layout, as the reader looks for them.
void addEntryKeys(std::vector<KnownKey>& keys, const SectionLayout& layout) {
  keys.push_back({kNumOfResourcesKey, KeyRole::Count, false, true});
  keys.push_back({kNamePrefix, KeyRole::EntryName, true, false});
  keys.push_back({kEnabledPrefix, KeyRole::EntryField, true, true});
  if (layout.hasStatic) keys.push_back({kStaticPrefix, KeyRole::EntryField, true, true});
  if (layout.hasAddress) keys.push_back({kAddressPrefix, KeyRole::EntryField, true, true});
  if (layout.hasSerial) {
    keys.push_back({kSystemNamePrefix, KeyRole::EntryField, true, false});
    for (const SerialNumberKey& key : kSerialNumberKeys) {
      // The member pointer ties each key to the setting it fills, so a checker can tell serial
      // fields apart without comparing names.
      keys.push_back({key.prefix, KeyRole::EntryField, true, true, key.field});
    }
  }
}

// Finds a section by its text or appends an empty one. The reference points into the vector, so a
// later call that appends may invalidate it: finish with one section before asking for the next.
KnownSection& sectionNamed(std::vector<KnownSection>& sections, const char* name) {
  for (KnownSection& s : sections) {
    if (std::string_view(s.name) == name) return s;
  }
  return sections.emplace_back(KnownSection{name, 0, {}});
}

}  // namespace

std::vector<KnownSection> knownSections() {
  std::vector<KnownSection> sections;
  for (const ItemInfo& item : itemTable()) {
    if (item.kind == ItemKind::Scalar) {
      sectionNamed(sections, item.section).keys.push_back({item.key, KeyRole::Setting, false, true});
    } else if (item.kind == ItemKind::Board) {
      sectionNamed(sections, item.section).keys.push_back({item.key, KeyRole::Board, true, true});
    }
  }
  // A section that an item above already opened gets the table's keys added to the same element,
  // not a second one.
  for (const SectionLayout& layout : rsrcSections) {
    KnownSection& section = sectionNamed(sections, layout.section);
    section.tableType = layout.type;
    addEntryKeys(section.keys, layout);
  }
  sectionNamed(sections, kVxiMemaccSection).tableType = CFG_RSRC_VXI_MEMACC;
  sectionNamed(sections, kGpibVxiMemaccSection).tableType = CFG_RSRC_GPIB_VXI_MEMACC;
  KnownSection& aliases = sectionNamed(sections, kAliasSection);
  aliases.keys.push_back({kNumAliasesKey, KeyRole::Count, false, true});
  aliases.keys.push_back({kAliasPrefix, KeyRole::AliasEntry, true, false});
  return sections;
}

bool readsAsNumber(std::string_view text, std::uint32_t& value) { return inistore::parseUnsigned(text, value); }

bool splitIndexedKey(std::string_view key, std::string_view& prefix, std::uint32_t& index) {
  const auto parts = splitNumberedKey(key);
  if (!parts) return false;
  prefix = parts->prefix;
  index = parts->index;
  return true;
}

AliasParts readAliasEntry(std::string_view text) {
  // The parts are copied into strings because `entry` ends with this call.
  CfgAliasEntry entry;
  parseAliasEntry(text, entry);
  return {std::string(entry.aliasName()), std::string(entry.rsrcName())};
}

std::string aliasEntryOf(std::string_view alias, std::string_view rsrcName) { return aliasEntryText(alias, rsrcName); }

std::string_view loadedText(const CfgHandle* handle) {
  return handle->document->parsed().text.value_or(std::string_view());
}

bool replaceText(CfgHandle* handle, std::string text) {
  // A missing file is refused too, not just an unreadable one: only Read passes.
  if (!handle->heldLock || handle->loaded != platform::ReadResult::Read) return false;
  try {
    handle->document->replaceText(std::move(text));
  } catch (...) {
    return false;
  }
  // Set only after the document took the text, so a failed replacement does not mark the handle as
  // changed.
  handle->modified = 1;
  return true;
}

std::vector<std::uint32_t> tableSizes(const CfgHandle* handle) {
  std::vector<std::uint32_t> sizes;
  for (const SectionLayout& layout : rsrcSections) {
    CfgRsrcList list{};
    readSectionResources(handle->document.get(), layout, &list);
    sizes.push_back(list.count);
    // Frees the record array alone, once its count is taken; a null pointer is harmless here.
    std::free(list.records);
  }
  return sizes;
}

std::vector<ListedRecord> readFullList(const CfgHandle* handle) {
  const ResourceList read(*handle->document);
  std::vector<ListedRecord> list(read.size());
  for (std::uint32_t i = 0; i < read.size(); ++i) {
    ListedRecord& r = list[i];
    r.record = read[i];
    r.table = read[i].aliasOnly != 0 ? std::uint32_t{CFG_RSRC_INVALID} : read.tableOf(i);
    // The name counts as well as the table, so an alias-only record, whose table is
    // CFG_RSRC_INVALID, still gets its serial settings when it has a block.
    const bool serial = r.table == CFG_RSRC_ASRL || cfgIsValidRsrcName(r.record.name) == CFG_RSRC_ASRL;
    if (serial && r.record.ifaceData.asrlAttrs != nullptr) r.serial = *r.record.ifaceData.asrlAttrs;
    // Must follow the copy above. `read` ends with this function, so no pointer to a serial block
    // may leave in a record; an address survives only in a GPIB-VXI entry without a serial name.
    if (r.table != CFG_RSRC_GPIB_VXI || serial) r.record.ifaceData = CfgIfaceData{};
  }
  return list;
}

bool documentChanged(const CfgHandle* handle) {
  if (handle->modified == 0) return false;
  if (handle->loaded != platform::ReadResult::Read) return true;
  // Compares piece by piece, without building the whole output. A value set and then set back to
  // the same bytes therefore counts as no change.
  inistore::ParsedMatch match(handle->document->parsed());
  handle->document->renderTo([&](std::string_view piece) { return match.add(piece); });
  return !match.same();
}

Status holdSaveLock(CfgHandle* handle, bool& unchanged, platform::IoError* why) {
  unchanged = false;
  platform::IoError error;
  auto lock = std::make_unique<inistore::SaveLock>();
  if (!lock->acquire(handle->path, kSaveLockTimeout, error)) {
    if (why != nullptr) *why = error;
    return Status::SaveFailed;
  }
  platform::TargetFacts facts;
  // Checked only once the lock is held, so that a program that honours the lock cannot save
  // between the check and the caller's own save.
  const inistore::TargetCheck now = inistore::checkTarget(*lock, *handle->document, facts);
  // Missing then and missing now is unchanged; missing then and readable now is changed; read both
  // times also needs the same content. Ok is returned either way, so the caller must look at
  // `unchanged`.
  unchanged = now.result == handle->loaded && (now.result != platform::ReadResult::Read || now.same);
  handle->heldLock = std::move(lock);
  return Status::Ok;
}

const platform::SaveTarget* heldSaveTarget(const CfgHandle* handle) {
  // The pointer is borrowed from the lock and must not outlive it.
  return handle->heldLock ? &handle->heldLock->target() : nullptr;
}

Status trialCopyOf(const CfgHandle* handle, CfgHandle** copy) {
  *copy = nullptr;
  try {
    auto trial = std::make_unique<CfgHandle>();
    trial->document = std::make_unique<inistore::Document>();
    // Rendering and parsing again carries over edits not yet saved and gives the copy a document
    // of its own, so changes to it never reach `handle`.
    trial->document->parse(handle->document->render());
    trial->path = handle->path;
    // A handle whose file could not be read is never written: a close of
    // the copy by mistake saves nothing.
    trial->loaded = platform::ReadResult::Failed;
    trial->loadError = {platform::IoError::Kind::Refused, "open", 0, "a trial copy is never saved"};
    *copy = trial.release();
    return Status::Ok;
  } catch (const std::bad_alloc&) {
    return Status::NoMemory;
  }
}

}  // namespace config
