#include "config/reader.h"

#include "config/c_array.h"
#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "inistore/ini_store.h"

namespace config {
namespace {

// The caller's array, with one spare zeroed record past the end. A count
// that does not leave room for the spare within 32 bits cannot be handed out.
CArray<CfgRsrcRecord> allocateRecords(std::uint64_t count) {
  if (count + 1 > 0xFFFFFFFFu) throw std::bad_alloc();
  return callocArray<CfgRsrcRecord>(count + 1);
}

// The entry count of a section; false when it cannot be read.
bool entryCount(const inistore::Document* doc, const char* section, std::uint32_t& count) {
  count = 0;
  return cfgReadUnsigned(doc, section, kNumOfResourcesKey, &count) >= 0;
}

std::int32_t storeEmpty(CfgRsrcList* list, std::int32_t result) {
  list->count = 0;
  list->records = nullptr;
  return result;
}

template <class Fill>
std::int32_t guardedRead(CfgRsrcList* list, Fill fill) {
  try {
    return fill();
  } catch (...) {
    return storeEmpty(list, CFG_ERR_NO_MEMORY);
  }
}

}  // namespace

void readRsrcEntry(const inistore::Document* doc, const SectionLayout& layout, std::uint32_t index,
                   CfgRsrcRecord& record, CfgAsrlAttrs* block, AliasCache& aliases) {
  const char* section = layout.section;
  inistore::iniReadString(doc, section, rsrcKeyName(kNamePrefix, index), record.name, sizeof record.name);
  // The alias is looked up once the other keys are read; meanwhile its
  // index slot is on its way from memory.
  aliases.prefetch(record.name);
  record.enabled = 0;
  cfgReadUnsigned(doc, section, rsrcKeyName(kEnabledPrefix, index), &record.enabled);
  if (layout.hasStatic) {
    record.isStatic = 0;
    cfgReadUnsigned(doc, section, rsrcKeyName(kStaticPrefix, index), &record.isStatic);
  }
  if (layout.hasAddress) {
    std::uint32_t address = 0;
    cfgReadUnsigned(doc, section, rsrcKeyName(kAddressPrefix, index), &address);
    record.ifaceData.address = address;
  }
  if (layout.hasSerial) {
    // The block is not cleared: a missing number keeps what the block held
    // from an earlier read. Callers have relied on this.
    record.ifaceData.asrlAttrs = block;
    inistore::iniReadString(doc, section, rsrcKeyName(kSystemNamePrefix, index), block->systemName,
                            sizeof block->systemName);
    for (const SerialNumberKey& key : kSerialNumberKeys) {
      cfgReadUnsigned(doc, section, rsrcKeyName(key.prefix, index), &(block->*key.field));
    }
  }
  const std::int64_t alias = aliasLookup(aliases, record.name);
  if (alias >= 0) {
    CfgAliasEntry& entry = aliases.entry(static_cast<std::uint32_t>(alias));
    copyField(record.alias, entry.aliasName());
    entry.matched = 1;
  } else {
    record.alias[0] = '\0';
  }
  record.aliasOnly = 0;
}

std::int32_t readAllResources(const inistore::Document* doc, CfgRsrcList* list) {
  return guardedRead(list, [&]() -> std::int32_t {
    AliasCache aliases = aliasCacheLoad(doc);
    std::uint64_t total = aliases.count();
    for (const SectionLayout& layout : rsrcSections) {
      std::uint32_t count = 0;
      if (entryCount(doc, layout.section, count)) total += count;
    }
    if (total == 0) return storeEmpty(list, CFG_ERR_NO_RESOURCES);
    CArray<CfgRsrcRecord> records = allocateRecords(total);
    CfgRsrcRecord* out = records.get();
    std::uint64_t p = 0;
    for (const SectionLayout& layout : rsrcSections) {
      std::uint32_t count = 0;
      if (!entryCount(doc, layout.section, count)) continue;
      for (std::uint32_t i = 0; i < count && p < total; ++i, ++p) {
        // The block is chosen by the record's place in the whole list.
        CfgAsrlAttrs* block = layout.hasSerial ? asrlAttrBlock(static_cast<std::size_t>(p)) : nullptr;
        readRsrcEntry(doc, layout, i, out[p], block, aliases);
        // TCPIP entries have no "Static" key; the full list reports them
        // static.
        if (layout.type == CFG_RSRC_TCPIP) out[p].isStatic = 1;
      }
    }
    for (std::uint32_t a = 0; a < aliases.count() && p < total; ++a) {
      const CfgAliasEntry& entry = aliases.entry(a);
      if (entry.matched != 0) continue;
      CfgRsrcRecord& record = out[p++];
      copyField(record.name, entry.rsrcName());
      copyField(record.alias, entry.aliasName());
      record.enabled = 1;
      record.aliasOnly = 1;
    }
    list->count = static_cast<std::uint32_t>(p);
    list->records = records.release();
    return CFG_SUCCESS;
  });
}

std::int32_t readSectionResources(const inistore::Document* doc, const char* section, CfgRsrcList* list) {
  return guardedRead(list, [&]() -> std::int32_t {
    const SectionLayout* layout = rsrcSectionNamed(section);
    AliasCache aliases = aliasCacheLoad(doc);
    std::uint32_t count = 0;
    entryCount(doc, section, count);
    if (layout == nullptr || count == 0) return storeEmpty(list, CFG_ERR_NO_RESOURCES);
    CArray<CfgRsrcRecord> records = allocateRecords(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      CfgAsrlAttrs* block = layout->hasSerial ? asrlAttrBlock(i) : nullptr;
      readRsrcEntry(doc, *layout, i, records.get()[i], block, aliases);
    }
    list->count = count;
    list->records = records.release();
    return CFG_SUCCESS;
  });
}

}  // namespace config
