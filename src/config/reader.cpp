#include "config/reader.h"

#include <iterator>
#include <optional>
#include <vector>

#include "config/c_array.h"
#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "config/section_scan.h"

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
  return scanCount(doc, section, kNumOfResourcesKey, count);
}

// The keys of an entry, as bits of what a decode has seen.
enum EntryKey : std::uint8_t { kName, kEnabled, kStatic, kAddress, kSystemName, kFirstSerialNumber };

// Which key of the layout a prefix names, if any.
std::optional<std::uint8_t> entryKeyOf(const SectionLayout& layout, std::string_view prefix) {
  using inistore::foldEqual;
  // By length first: the prefixes are few, and most lengths name one.
  switch (prefix.size()) {
    case 4:
      if (foldEqual(prefix, kNamePrefix)) return kName;
      break;
    case 6:
      if (layout.hasStatic && foldEqual(prefix, kStaticPrefix)) return kStatic;
      break;
    case 7:
      if (foldEqual(prefix, kEnabledPrefix)) return kEnabled;
      if (layout.hasAddress && foldEqual(prefix, kAddressPrefix)) return kAddress;
      break;
    case 10:
      if (layout.hasSerial && foldEqual(prefix, kSystemNamePrefix)) return kSystemName;
      break;
    default:
      break;
  }
  if (layout.hasSerial) {
    for (std::size_t k = 0; k < std::size(kSerialNumberKeys); ++k) {
      if (foldEqual(prefix, kSerialNumberKeys[k].prefix)) return static_cast<std::uint8_t>(kFirstSerialNumber + k);
    }
  }
  return std::nullopt;
}

// Reads entries 0 to count - 1 of the layout's section into records[0..],
// in one pass over the section, then attaches the aliases. `nextAlias` is
// the alias entry after the one found last, which the next resource with
// an alias mostly has. `blockOf(i)`
// gives the serial block of entry i. A missing key leaves 0 for Enabled,
// Static and Address, the empty string for Name and SystemName, and the
// block's earlier value for a serial number.
template <class BlockOf>
void readSectionEntries(const inistore::Document* doc, const SectionLayout& layout, std::uint32_t count,
                        CfgRsrcRecord* records, BlockOf blockOf, AliasCache& aliases, std::uint32_t& nextAlias) {
  for (std::uint32_t i = 0; i < count; ++i) {
    CfgRsrcRecord& record = records[i];
    record.enabled = 0;
    if (layout.hasStatic) record.isStatic = 0;
    if (layout.hasAddress) record.ifaceData.address = 0;
    if (layout.hasSerial) {
      // The block is not cleared: a missing number keeps what the block
      // held from an earlier read. Callers have relied on this.
      CfgAsrlAttrs* block = blockOf(i);
      record.ifaceData.asrlAttrs = block;
      block->systemName[0] = '\0';
    }
  }
  std::vector<std::uint16_t> seen(count);
  doc->scanEntries(layout.section, [&](std::string_view key, std::string_view value) {
    const auto parts = splitNumberedKey(key);
    if (!parts || parts->index >= count) return true;
    const auto which = entryKeyOf(layout, parts->prefix);
    if (!which) return true;
    const auto bit = static_cast<std::uint16_t>(1u << *which);
    if ((seen[parts->index] & bit) != 0) return true;  // the first entry of a key wins
    seen[parts->index] |= bit;
    CfgRsrcRecord& record = records[parts->index];
    std::uint32_t number = 0;
    const bool isNumber = inistore::parseUnsigned(value, number);
    switch (*which) {
      case kName:
        copyField(record.name, value);
        break;
      case kEnabled:
        if (isNumber) record.enabled = number;
        break;
      case kStatic:
        if (isNumber) record.isStatic = number;
        break;
      case kAddress:
        if (isNumber) record.ifaceData.address = number;
        break;
      case kSystemName:
        copyField(record.ifaceData.asrlAttrs->systemName, value);
        break;
      default:
        if (isNumber) record.ifaceData.asrlAttrs->*kSerialNumberKeys[*which - kFirstSerialNumber].field = number;
        break;
    }
    return true;
  });
  for (std::uint32_t i = 0; i < count; ++i) {
    CfgRsrcRecord& record = records[i];
    const std::int64_t alias = aliasLookup(aliases, fieldText(record.name), nextAlias);
    if (alias >= 0) {
      CfgAliasEntry& entry = aliases.entry(static_cast<std::uint32_t>(alias));
      copyField(record.alias, entry.aliasName());
      entry.matched = 1;
      nextAlias = static_cast<std::uint32_t>(alias) + 1;
    } else {
      record.alias[0] = '\0';
    }
    record.aliasOnly = 0;
  }
}

Status storeEmpty(CfgRsrcList* list, Status result) {
  list->count = 0;
  list->records = nullptr;
  return result;
}

template <class Fill>
Status guardedRead(CfgRsrcList* list, Fill fill) {
  try {
    return fill();
  } catch (...) {
    return storeEmpty(list, Status::NoMemory);
  }
}

}  // namespace

Status readAllResources(const inistore::Document* doc, CfgRsrcList* list) {
  return guardedRead(list, [&]() -> Status {
    AliasCache aliases = aliasCacheLoad(doc);
    std::uint64_t total = aliases.count();
    std::uint32_t counts[std::size(rsrcSections)] = {};
    bool hasCount[std::size(rsrcSections)] = {};
    for (std::size_t s = 0; s < std::size(rsrcSections); ++s) {
      hasCount[s] = entryCount(doc, rsrcSections[s].section, counts[s]);
      total += counts[s];
    }
    if (total == 0) return storeEmpty(list, Status::NoResources);
    CArray<CfgRsrcRecord> records = allocateRecords(total);
    CfgRsrcRecord* out = records.get();
    std::uint32_t nextAlias = 0;
    std::uint64_t p = 0;
    for (std::size_t s = 0; s < std::size(rsrcSections); ++s) {
      if (!hasCount[s]) continue;
      const SectionLayout& layout = rsrcSections[s];
      const std::uint32_t count = counts[s];
      const auto first = static_cast<std::size_t>(p);
      // The block is chosen by the record's place in the whole list.
      readSectionEntries(
          doc, layout, count, out + p, [&](std::uint32_t i) { return asrlAttrBlock(first + i); }, aliases, nextAlias);
      // TCPIP entries have no "Static" key; the full list reports them
      // static.
      if (layout.type == CFG_RSRC_TCPIP) {
        for (std::uint32_t i = 0; i < count; ++i) out[p + i].isStatic = 1;
      }
      p += count;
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
    return Status::Ok;
  });
}

Status readSectionResources(const inistore::Document* doc, const SectionLayout& layout, CfgRsrcList* list) {
  return guardedRead(list, [&]() -> Status {
    AliasCache aliases = aliasCacheLoad(doc);
    std::uint32_t count = 0;
    entryCount(doc, layout.section, count);
    if (count == 0) return storeEmpty(list, Status::NoResources);
    CArray<CfgRsrcRecord> records = allocateRecords(count);
    std::uint32_t nextAlias = 0;
    readSectionEntries(
        doc, layout, count, records.get(), [](std::uint32_t i) { return asrlAttrBlock(i); }, aliases, nextAlias);
    list->count = count;
    list->records = records.release();
    return Status::Ok;
  });
}

}  // namespace config
