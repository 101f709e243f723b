// SPDX-License-Identifier: MIT
#include "config/reader.h"

#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "config/section_scan.h"
#include "inistore/line_break.h"
#include "rsrcname/rsrc_name.h"

namespace config {
namespace {

// The caller's array, with one spare zeroed record past the end. A count
// that does not leave room for the spare within 32 bits cannot be handed out.
CArray<CfgRsrcRecord> allocateRecords(std::uint64_t count) {
  if (count + 1 > 0xFFFFFFFFu) throw std::bad_alloc();
  return callocArray<CfgRsrcRecord>(count + 1);
}

// The entry count a section claims, no more than its lines can hold; false
// when it cannot be read.
bool entryCount(const inistore::Document* doc, const char* section, std::uint32_t& count) {
  if (!scanCount(doc, section, kNumOfResourcesKey, count)) return false;
  const std::size_t most = doc->entriesAtMost(section);
  if (count > most) count = static_cast<std::uint32_t>(most);
  return true;
}

// Where serial records' blocks come from: the library's table, which
// callers are handed, or blocks of the reader's own.
struct LibraryBlocks {
  CfgAsrlAttrs* at(std::uint64_t k) { return asrlAttrBlock(static_cast<std::size_t>(k)); }
};
struct OwnBlocks {
  std::unordered_map<std::uint64_t, CfgAsrlAttrs>& blocks;  // by position; its blocks never move
  CfgAsrlAttrs* at(std::uint64_t k) { return &blocks[k]; }
};

// The keys of an entry, as bits of what a decode has seen.
enum EntryKey : std::uint8_t { kName, kEnabled, kStatic, kAddress, kSystemName, kFirstSerialNumber };

// Which key of the layout a prefix names, if any, regardless of ASCII case.
std::optional<std::uint8_t> entryKeyOf(const SectionLayout& layout, std::string_view prefix) {
  const std::size_t n = prefix.size();
  if (n < 4 || n > 10) return std::nullopt;
  // Compared a word at a time, in lower case: every prefix is 4 to 10 bytes.
  const std::uint64_t w = foldedKeyWord(prefix.data(), n < 8 ? n : 8);
  switch (n) {
    case 4:
      if (w == keyWord("name")) return kName;
      break;
    case 6:
      if (layout.hasStatic && w == keyWord("static")) return kStatic;
      if (layout.hasSerial && w == keyWord("parity")) return static_cast<std::uint8_t>(kFirstSerialNumber + 2);
      break;
    case 7:
      if (w == keyWord("enabled")) return kEnabled;
      if (layout.hasAddress && w == keyWord("address")) return kAddress;
      break;
    case 8:
      if (!layout.hasSerial) break;
      if (w == keyWord("baudrate")) return static_cast<std::uint8_t>(kFirstSerialNumber + 0);
      if (w == keyWord("databits")) return static_cast<std::uint8_t>(kFirstSerialNumber + 1);
      if (w == keyWord("stopbits")) return static_cast<std::uint8_t>(kFirstSerialNumber + 3);
      if (w == keyWord("flowctrl")) return static_cast<std::uint8_t>(kFirstSerialNumber + 4);
      break;
    case 10:
      if (layout.hasSerial && keyIs(prefix, "systemname")) return kSystemName;
      break;
    default:
      break;
  }
  return std::nullopt;
}
// The serial numbers' keys in the order that entryKeyOf numbers them.
static_assert(std::string_view(kSerialNumberKeys[0].prefix) == "BaudRate" &&
              std::string_view(kSerialNumberKeys[1].prefix) == "DataBits" &&
              std::string_view(kSerialNumberKeys[2].prefix) == "Parity" &&
              std::string_view(kSerialNumberKeys[3].prefix) == "StopBits" &&
              std::string_view(kSerialNumberKeys[4].prefix) == "FlowCtrl" && std::size(kSerialNumberKeys) == 5);
static_assert(std::string_view(kNamePrefix) == "Name" && std::string_view(kStaticPrefix) == "Static" &&
              std::string_view(kEnabledPrefix) == "Enabled" && std::string_view(kAddressPrefix) == "Address" &&
              std::string_view(kSystemNamePrefix) == "SystemName");

// The key that a section's next line most likely holds: the one after the
// key read last, in the order a write gives an entry's keys, which is the
// order of the file unless someone reordered it. Only a forecast: a line
// that holds another key is read the general way, and the forecast follows
// it.
class KeyForecast {
 public:
  explicit KeyForecast(const SectionLayout& layout) {
    const auto add = [this](std::uint8_t which, std::string_view prefix) { keys_[size_++] = {which, prefix}; };
    add(kName, kNamePrefix);
    add(kEnabled, kEnabledPrefix);
    if (layout.hasStatic) add(kStatic, kStaticPrefix);
    if (layout.hasAddress) add(kAddress, kAddressPrefix);
    if (layout.hasSerial) {
      add(kSystemName, kSystemNamePrefix);
      for (std::uint8_t k = 0; k < std::size(kSerialNumberKeys); ++k) {
        add(static_cast<std::uint8_t>(kFirstSerialNumber + k), kSerialNumberKeys[k].prefix);
      }
    }
  }
  inistore::Document::KeyPieces key() const { return {keys_[at_].prefix, index_.digits()}; }
  std::uint8_t which() const { return keys_[at_].which; }
  std::uint32_t index() const { return index_.value(); }
  // The key after the one forecast, which the line held.
  void advance() { step(at_); }
  // The key after `which` of entry `index`, which a line held.
  void follow(std::uint8_t which, std::uint32_t index) {
    std::uint8_t at = 0;
    while (at < size_ && keys_[at].which != which) ++at;
    if (at == size_) return;
    if (index != index_.value()) index_ = DecimalCounter(index);
    step(at);
  }

 private:
  void step(std::uint8_t at) {
    if (at + 1 < size_) {
      at_ = static_cast<std::uint8_t>(at + 1);
    } else if (index_.value() < 0xFFFFFFFFu) {
      at_ = 0;
      index_.next();
    }
  }

  // The layout's keys in the order a write gives them.
  struct Key {
    std::uint8_t which;
    std::string_view prefix;
  };
  Key keys_[10] = {};
  std::uint8_t size_ = 0;
  std::uint8_t at_ = 0;
  DecimalCounter index_;
};

// Whether a record of that name read from the layout's table is of the
// kind whose ifaceData means another thing than the table's: a serial name
// in any other table (whose record needs a block, and in the GPIB-VXI table
// has an Address that a write would take for a block's address) or a
// GPIB-VXI name in the serial table (whose block's address a write would
// store as its Address). Only names that begin as the other kind's can be
// it, so few are classified.
bool holdsOtherKind(const SectionLayout& layout, std::string_view name) {
  if (layout.hasSerial) {
    return inistore::foldEqual(name.substr(0, 8), "GPIB-VXI") && rsrcname::classify(name) == CFG_RSRC_GPIB_VXI;
  }
  return inistore::foldEqual(name.substr(0, 4), "ASRL") && rsrcname::classify(name) == CFG_RSRC_ASRL;
}

// Stores `text` in a record's field as copyField does, cut to 127
// characters and NUL-terminated, but eight bytes at a time in line, and
// gives the name the field then holds: the text so cut, and cut at a NUL,
// which a line may hold.
std::string_view storeField(char (&field)[CFG_TEXT_SIZE], std::string_view text) {
  using inistore::detail::load64;
  using inistore::detail::zeroBytes;
  const std::size_t n = text.size() < CFG_TEXT_SIZE - 1 ? text.size() : CFG_TEXT_SIZE - 1;
  const char* p = text.data();
  std::uint64_t nul = 0;
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t w = load64(p + i);
      nul |= zeroBytes(w);
      std::memcpy(field + i, &w, 8);
    }
    if (i < n) {  // the last word ends where the text does
      const std::uint64_t w = load64(p + n - 8);
      nul |= zeroBytes(w);
      std::memcpy(field + n - 8, &w, 8);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      field[i] = p[i];
      nul |= p[i] == '\0' ? 1u : 0u;
    }
  }
  field[n] = '\0';
  const std::string_view stored(p, n);
  return nul == 0 ? stored : stored.substr(0, stored.find('\0'));
}

// The alias lookups of a section's records, in the records' order. A name
// that the hint does not give is looked up when the next one comes (or at
// finish), its filter bits fetched meanwhile: in a large list they are a
// cache miss a name. The record is still in the cache then.
class AliasLookups {
 public:
  AliasLookups(AliasCache& aliases, CfgRsrcRecord* records, std::uint32_t& nextAlias)
      : aliases_(aliases), records_(records), nextAlias_(nextAlias), fetches_(aliases.fetchesAhead()) {}

  void lookUp(std::uint32_t record, std::string_view name) {
    if (!fetches_) {
      // A small list is in the cache: nothing to fetch ahead.
      const std::int64_t alias = aliasLookup(aliases_, name, nextAlias_);
      if (alias >= 0) take(record, static_cast<std::uint32_t>(alias));
      return;
    }
    finish();
    if (aliases_.hinted(name, nextAlias_)) {
      take(record, nextAlias_);
      return;
    }
    pendingQuick_ = AliasCache::filterHash(name);
    aliases_.prefetchFilter(pendingQuick_);
    pending_ = record;
    pendingName_ = name;
    hasPending_ = true;
  }
  // The lookup left pending, if any.
  void finish() {
    if (!hasPending_) return;
    hasPending_ = false;
    const std::int64_t alias = aliases_.lookupHashed(pendingName_, pendingQuick_);
    if (alias >= 0) take(pending_, static_cast<std::uint32_t>(alias));
  }

 private:
  void take(std::uint32_t record, std::uint32_t alias) {
    CfgAliasEntry& entry = aliases_.entry(alias);
    storeField(records_[record].alias, entry.aliasName());
    entry.matched = 1;
    nextAlias_ = alias + 1;
  }

  AliasCache& aliases_;
  CfgRsrcRecord* records_;
  std::uint32_t& nextAlias_;
  const bool fetches_;
  std::uint32_t pending_ = 0;
  std::string_view pendingName_;
  std::uint64_t pendingQuick_ = 0;
  bool hasPending_ = false;
};

// Which list a section's records are read for. The full list (item 7) is
// the one written back, so a record's interface data follows its name: a
// serial name points to a block wherever it was filed, and a GPIB-VXI name
// carries an address. A table of its own (items 10 to 13) follows the
// table: every record of the serial table points to a block.
enum class ReadFor : std::uint8_t { FullList, OneTable };

// Reads entries 0 to count - 1 of the layout's section into records[0..],
// in one pass over the section that also attaches the aliases, and gives
// how many entries there are: the count, or fewer when the section's last
// entry comes before it. `nextAlias` is the alias entry after the one
// found last, which the next resource with an alias mostly has. Block
// `firstBlock + i` of `blocks` is entry i's. A missing key leaves 0 for
// Enabled, Static and Address, the empty string for Name and SystemName,
// and the block's earlier value for a serial number. With `allStatic`,
// every record is static whatever the section says. A record of the other
// kind (holdsOtherKind) never had a block of its own before, so nothing an
// earlier read left in the block it gets is kept: what its entry does not
// say is 0.
template <class Blocks>
std::uint32_t readSectionEntries(const inistore::Document* doc, const SectionLayout& layout, std::uint32_t count,
                                 CfgRsrcRecord* records, Blocks& blocks, std::uint64_t firstBlock, AliasCache& aliases,
                                 std::uint32_t& nextAlias, ReadFor use, bool allStatic = false) {
  // The keys seen of each entry, and whether its name is of the other
  // kind; the count is no more than the section's lines can hold.
  constexpr auto kOtherKind = static_cast<std::uint16_t>(1u << 15);
  std::vector<std::uint16_t> seen(count);
  std::uint32_t entries = 0;
  {
    AliasLookups lookups(aliases, records, nextAlias);
    KeyForecast forecast(layout);
    const auto expect = [&forecast] { return forecast.key(); };
    doc->scanEntries(layout.section, expect, [&](std::string_view key, std::string_view value, bool expected) {
      std::optional<std::uint8_t> which;
      std::uint32_t i = 0;
      if (expected) {
        which = forecast.which();
        i = forecast.index();
        forecast.advance();
      } else {
        const auto parts = splitNumberedKey(key);
        if (!parts) return true;
        which = entryKeyOf(layout, parts->prefix);
        if (!which) return true;
        i = parts->index;
        forecast.follow(*which, i);
      }
      if (i >= count) return true;
      const auto bit = static_cast<std::uint16_t>(1u << *which);
      if ((seen[i] & bit) != 0) return true;  // the first entry of a key wins
      CfgRsrcRecord& record = records[i];
      if (seen[i] == 0 && allStatic) record.isStatic = 1;
      seen[i] |= bit;
      if (i + 1 > entries) entries = i + 1;
      std::uint32_t number = 0;
      const bool isNumber = *which != kName && *which != kSystemName && inistore::parseUnsigned(value, number);
      switch (*which) {
        case kName: {
          const std::string_view name = storeField(record.name, value);
          if (holdsOtherKind(layout, name)) seen[i] |= kOtherKind;
          lookups.lookUp(i, name);
          break;
        }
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
          copyField(blocks.at(firstBlock + i)->systemName, value);
          break;
        default:
          if (isNumber) blocks.at(firstBlock + i)->*kSerialNumberKeys[*which - kFirstSerialNumber].field = number;
          break;
      }
      return true;
    });
    // An entry without a name is looked up by the empty one.
    for (std::uint32_t i = 0; i < entries; ++i) {
      if ((seen[i] & (1u << kName)) == 0) lookups.lookUp(i, std::string_view());
    }
    lookups.finish();
  }
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint16_t keys = seen[i];
    const bool otherKind = (keys & kOtherKind) != 0;
    if (keys == 0 && allStatic) records[i].isStatic = 1;
    if (layout.hasSerial && !(otherKind && use == ReadFor::FullList)) {
      // The block is not cleared: a missing number keeps what the block
      // held from an earlier read. Callers have relied on this.
      CfgAsrlAttrs* block = blocks.at(firstBlock + i);
      records[i].ifaceData.asrlAttrs = block;
      if ((keys & (1u << kSystemName)) == 0) block->systemName[0] = '\0';
      if (otherKind) {
        if ((keys & (1u << kSystemName)) == 0) std::memset(block->systemName, 0, sizeof block->systemName);
        for (std::uint8_t k = 0; k < std::size(kSerialNumberKeys); ++k) {
          if ((keys & (1u << (kFirstSerialNumber + k))) == 0) block->*kSerialNumberKeys[k].field = 0;
        }
      }
    } else if (otherKind) {
      // A GPIB-VXI name in the serial table carries address 0; a serial
      // name in another table points to a zeroed block in the full list,
      // and carries nothing in that table's own, which hands out no blocks.
      records[i].ifaceData = CfgIfaceData{};
      if (!layout.hasSerial && use == ReadFor::FullList) {
        CfgAsrlAttrs* block = blocks.at(firstBlock + i);
        *block = CfgAsrlAttrs{};
        records[i].ifaceData.asrlAttrs = block;
      }
    }
  }
  return entries;
}

// Whether the alias entry `a`, which no resource took, repeats what a
// record already carries: the same alias for the same name as the entry
// that a resource took (the first of that name), or as one given out
// already as an alias-only record. Such a repeat gives no record of its
// own, so that a list read and written back stays what it was.
class AliasOnlyRepeats {
 public:
  explicit AliasOnlyRepeats(const AliasCache& aliases) : aliases_(aliases) {}
  bool repeats(std::uint32_t a) {
    const CfgAliasEntry& entry = aliases_.entry(a);
    const std::int64_t first = aliases_.lookup(entry.rsrcName());
    if (first >= 0 && first != static_cast<std::int64_t>(a)) {
      const CfgAliasEntry& taken = aliases_.entry(static_cast<std::uint32_t>(first));
      if (taken.matched != 0 && taken.aliasName() == entry.aliasName()) return true;
    }
    return !given_.emplace(entry.aliasName(), entry.rsrcName()).second;
  }

 private:
  const AliasCache& aliases_;
  std::set<std::pair<std::string_view, std::string_view>> given_;
};

Status storeEmpty(CfgRsrcList* list, Status result) {
  list->count = 0;
  list->records = nullptr;
  return result;
}

// The full list into a new array: every section in the order of
// rsrcSections, then the alias-only records. Gives the array and the
// number of records, none when there are none; with `tableEnds`, where
// each section's records end in it.
template <class Blocks>
std::pair<CArray<CfgRsrcRecord>, std::uint32_t> readAll(const inistore::Document* doc, Blocks& blocks,
                                                        std::uint32_t* tableEnds = nullptr) {
  AliasCache aliases = aliasCacheLoad(doc);
  std::uint64_t total = aliases.count();
  std::uint32_t counts[std::size(rsrcSections)] = {};
  bool hasCount[std::size(rsrcSections)] = {};
  for (std::size_t s = 0; s < std::size(rsrcSections); ++s) {
    hasCount[s] = entryCount(doc, rsrcSections[s].section, counts[s]);
    total += counts[s];
  }
  if (total == 0) return {nullptr, 0};
  CArray<CfgRsrcRecord> records = allocateRecords(total);
  CfgRsrcRecord* out = records.get();
  std::uint32_t nextAlias = 0;
  std::uint64_t p = 0;
  for (std::size_t s = 0; s < std::size(rsrcSections); ++s) {
    if (!hasCount[s]) continue;
    const SectionLayout& layout = rsrcSections[s];
    // The block is chosen by the record's place in the whole list.
    // TCPIP entries have no "Static" key; the full list reports them
    // static.
    p += readSectionEntries(doc, layout, counts[s], out + p, blocks, p, aliases, nextAlias, ReadFor::FullList,
                            layout.type == CFG_RSRC_TCPIP);
    if (tableEnds != nullptr) tableEnds[s] = static_cast<std::uint32_t>(p);
  }
  AliasOnlyRepeats repeats(aliases);
  for (std::uint32_t a = 0; a < aliases.count() && p < total; ++a) {
    const CfgAliasEntry& entry = aliases.entry(a);
    if (entry.matched != 0 || repeats.repeats(a)) continue;
    CfgRsrcRecord& record = out[p++];
    copyField(record.name, entry.rsrcName());
    copyField(record.alias, entry.aliasName());
    record.enabled = 1;
    record.aliasOnly = 1;
    // A serial name points to a block here too, zeroed: it has no entry.
    const std::string_view name = fieldText(record.name);
    if (inistore::foldEqual(name.substr(0, 4), "ASRL") && rsrcname::classify(name) == CFG_RSRC_ASRL) {
      CfgAsrlAttrs* block = blocks.at(p - 1);
      *block = CfgAsrlAttrs{};
      record.ifaceData.asrlAttrs = block;
    }
  }
  if (p == 0) return {nullptr, 0};
  return {std::move(records), static_cast<std::uint32_t>(p)};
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
    LibraryBlocks blocks;
    auto [records, count] = readAll(doc, blocks);
    if (count == 0) return storeEmpty(list, Status::NoResources);
    list->count = count;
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
    LibraryBlocks blocks;
    count = readSectionEntries(doc, layout, count, records.get(), blocks, 0, aliases, nextAlias, ReadFor::OneTable);
    if (count == 0) return storeEmpty(list, Status::NoResources);
    list->count = count;
    list->records = records.release();
    return Status::Ok;
  });
}

ResourceList::ResourceList(const inistore::Document& doc) {
  OwnBlocks blocks{blocks_};
  auto [records, count] = readAll(&doc, blocks, tableEnds_);
  records_ = std::move(records);
  count_ = count;
  // A section without a count reads nothing and noted no end.
  for (std::size_t s = 1; s < std::size(rsrcSections); ++s) {
    if (tableEnds_[s] < tableEnds_[s - 1]) tableEnds_[s] = tableEnds_[s - 1];
  }
}

std::uint32_t ResourceList::tableOf(std::uint32_t i) const {
  for (std::size_t s = 0; s < std::size(rsrcSections); ++s) {
    if (i < tableEnds_[s]) return rsrcSections[s].type;
  }
  return CFG_RSRC_INVALID;
}

}  // namespace config
