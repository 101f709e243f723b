#include "config/writer.h"

#include <string>
#include <vector>

#include "config/aliases.h"
#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "inistore/fold.h"
#include "inistore/ini_store.h"
#include "rsrcname/rsrc_name.h"

namespace config {
namespace {

// Every section that a full replacement clears, in the order it clears them.
constexpr const char* kReplacedSections[] = {
    kAliasSection,   kVxiSection,       kGpibSection,          kAsrlSection,
    kGpibVxiSection, kVxiMemaccSection, kGpibVxiMemaccSection, kTcpipSection,
};

std::uint32_t typeOf(const CfgRsrcRecord& record) { return rsrcname::classify(fieldText(record.name)); }

// An ASRL entry's serial settings come from the record's block; without one
// there is nothing to write.
bool lacksBlock(const SectionLayout* layout, const CfgRsrcRecord& record) {
  return layout != nullptr && layout->hasSerial && record.ifaceData.asrlAttrs == nullptr;
}

void writeAliasEntry(inistore::Document* doc, std::uint32_t index, const CfgRsrcRecord& record) {
  inistore::iniWriteString(doc, kAliasSection, rsrcKeyName(kAliasPrefix, index),
                           aliasEntryText(fieldText(record.alias), fieldText(record.name)));
}

}  // namespace

void writeRsrcEntry(inistore::Document* doc, const SectionLayout& layout, std::uint32_t index,
                    const CfgRsrcRecord& record) {
  const char* section = layout.section;
  inistore::iniWriteString(doc, section, rsrcKeyName(kNamePrefix, index), fieldText(record.name));
  inistore::iniWriteUnsigned(doc, section, rsrcKeyName(kEnabledPrefix, index), record.enabled);
  if (layout.hasStatic) {
    inistore::iniWriteUnsigned(doc, section, rsrcKeyName(kStaticPrefix, index), record.isStatic);
  }
  if (layout.hasAddress) {
    inistore::iniWriteUnsigned(doc, section, rsrcKeyName(kAddressPrefix, index), record.ifaceData.address);
  }
  if (layout.hasSerial) {
    const CfgAsrlAttrs& attrs = *record.ifaceData.asrlAttrs;
    inistore::iniWriteString(doc, section, rsrcKeyName(kSystemNamePrefix, index), fieldText(attrs.systemName));
    for (const SerialNumberKey& key : kSerialNumberKeys) {
      inistore::iniWriteUnsigned(doc, section, rsrcKeyName(key.prefix, index), attrs.*key.field);
    }
  }
}

std::int32_t addResource(inistore::Document* doc, const CfgRsrcRecord* record) {
  if (record == nullptr) return CFG_ERR_INVALID_ARG;
  // The type is not tested for validity: a name without a table still gets
  // its alias entry.
  const SectionLayout* layout = rsrcSectionOf(typeOf(*record));
  if (lacksBlock(layout, *record)) return CFG_ERR_INVALID_ARG;
  if (!fieldText(record->alias).empty()) {
    std::uint32_t aliases = 0;
    cfgReadUnsigned(doc, kAliasSection, kNumAliasesKey, &aliases);
    writeAliasEntry(doc, aliases, *record);
    inistore::iniWriteUnsigned(doc, kAliasSection, kNumAliasesKey, aliases + 1);
  }
  if (layout != nullptr) {
    std::uint32_t index = 0;
    cfgReadUnsigned(doc, layout->section, kNumOfResourcesKey, &index);
    writeRsrcEntry(doc, *layout, index, *record);
    inistore::iniWriteUnsigned(doc, layout->section, kNumOfResourcesKey, index + 1);
  }
  return CFG_SUCCESS;
}

std::int32_t replaceResources(inistore::Document* doc, const CfgRsrcList* list) {
  if (list == nullptr || (list->records == nullptr && list->count != 0)) return CFG_ERR_INVALID_ARG;
  const std::uint32_t count = list->count;

  std::uint32_t syncAllVxi11 = 1;
  std::uint32_t syncAllSocket = 0;
  cfgReadUnsigned(doc, kTcpipSection, kSyncAllVxi11Key, &syncAllVxi11);
  cfgReadUnsigned(doc, kTcpipSection, kSyncAllSocketKey, &syncAllSocket);

  // Everything is checked before anything is removed.
  std::vector<std::uint8_t> types(count);
  for (std::uint32_t p = 0; p < count; ++p) {
    const CfgRsrcRecord& record = list->records[p];
    const std::uint32_t type = typeOf(record);
    if (type == CFG_RSRC_INVALID) return CFG_ERR_INVALID_RSRC_NAME;
    // An alias-only record has no entry to write, so it needs no block: the
    // full list hands out alias-only serial records without one.
    if (record.aliasOnly == 0 && lacksBlock(rsrcSectionOf(type), record)) return CFG_ERR_INVALID_ARG;
    types[p] = static_cast<std::uint8_t>(type);
  }

  for (const char* section : kReplacedSections) inistore::iniDeleteSection(doc, section);
  inistore::iniWriteUnsigned(doc, kTcpipSection, kSyncAllSocketKey, syncAllSocket);
  inistore::iniWriteUnsigned(doc, kTcpipSection, kSyncAllVxi11Key, syncAllVxi11);
  inistore::iniWriteUnsigned(doc, kTcpipSection, kNumOfResourcesKey, 0);

  std::uint32_t entries[std::size(rsrcSections)] = {};
  std::uint32_t aliases = 0;
  for (std::uint32_t p = 0; p < count; ++p) {
    const CfgRsrcRecord& record = list->records[p];
    if (!fieldText(record.alias).empty()) writeAliasEntry(doc, aliases++, record);
    if (record.aliasOnly != 0) continue;
    const SectionLayout* layout = rsrcSectionOf(types[p]);
    if (layout == nullptr) continue;
    std::uint32_t& counter = entries[layout - rsrcSections];
    writeRsrcEntry(doc, *layout, counter, record);
    ++counter;
    // The count follows every entry, as the file has always been written.
    inistore::iniWriteUnsigned(doc, layout->section, kNumOfResourcesKey, counter);
  }
  inistore::iniWriteUnsigned(doc, kAliasSection, kNumAliasesKey, aliases);
  return CFG_SUCCESS;
}

void copyResourceTables(const inistore::Document& from, inistore::Document& to) {
  std::uint32_t syncAllVxi11 = 1;
  std::uint32_t syncAllSocket = 0;
  cfgReadUnsigned(&to, kTcpipSection, kSyncAllVxi11Key, &syncAllVxi11);
  cfgReadUnsigned(&to, kTcpipSection, kSyncAllSocketKey, &syncAllSocket);
  for (const char* section : kReplacedSections) inistore::iniDeleteSection(&to, section);
  from.forEachEntry([&](std::string_view section, std::string_view key, std::string_view value) {
    for (const char* replaced : kReplacedSections) {
      if (inistore::foldEqual(section, replaced)) {
        to.write(section, key, value);
        break;
      }
    }
  });
  if (to.hasSection(kTcpipSection)) {
    inistore::iniWriteUnsigned(&to, kTcpipSection, kSyncAllSocketKey, syncAllSocket);
    inistore::iniWriteUnsigned(&to, kTcpipSection, kSyncAllVxi11Key, syncAllVxi11);
  }
}

}  // namespace config
