#include "config/writer.h"

#include <charconv>
#include <iterator>
#include <string>
#include <vector>

#include "config/aliases.h"
#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "config/section_scan.h"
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

// A record whose alias entry would read back as something else: the
// entry 'alias','name' is delimited by single quotes, so neither part may
// hold one ('evil','GPIB0::9::INSTR','GPIB0::7::INSTR' would give the alias
// to another resource). Only a record with an alias has an entry.
bool breaksAliasEntry(const CfgRsrcRecord& record) {
  const std::string_view alias = fieldText(record.alias);
  return !alias.empty() &&
         (alias.find('\'') != std::string_view::npos || fieldText(record.name).find('\'') != std::string_view::npos);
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
  if (lacksBlock(layout, *record) || breaksAliasEntry(*record)) return CFG_ERR_INVALID_ARG;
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

namespace {

std::string_view digitsOf(std::uint32_t value, char (&buffer)[16]) {
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

std::size_t digitCount(std::uint32_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Whether a stored value gets double quotes (Document::appendEntry): a blank
// at either end, CR, LF and NUL counting as blanks, or quotes of its own.
bool needsQuotes(std::string_view value) {
  if (value.empty()) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  return blank(value.front()) || blank(value.back()) ||
         (value.size() >= 2 && value.front() == '"' && value.back() == '"');
}

// The sections a full replacement writes, each composed as one text in
// the order it comes into being, as the file has always had them: the
// TCPIP section first (its two settings and its count), then, in list
// order, the alias list at the first alias and each resource section at
// its first entry, whose count follows that entry's keys.
class SectionTexts {
 public:
  explicit SectionTexts(std::string_view eol) : eol_(eol) {}

  // Counts what a section's text will hold, so that it is made with room
  // for all of it at once.
  void expect(const char* section, std::size_t bytes) { sizes_[slot(section)] += bytes; }
  void reserve() {
    for (std::size_t s = 0; s < std::size(kReplacedSections); ++s) texts_[s].reserve(sizes_[s]);
  }

  void entry(std::size_t s, std::string_view key, std::string_view value) {
    if (!made_[s]) {
      made_[s] = true;
      order_[made_count_++] = s;
    }
    inistore::Document::appendEntry(texts_[s], key, value);
    texts_[s].append(eol_);
  }
  void number(std::size_t s, std::string_view key, std::uint32_t value) {
    char digits[16];
    entry(s, key, digitsOf(value, digits));
  }

  // Gives the document these sections: one that is there is updated where
  // it stands, keeping the file's own lines; new ones go at the end in the
  // order they came into being; a replaced section that gets no entry goes.
  void applyTo(inistore::Document& doc) {
    for (std::size_t s = 0; s < std::size(kReplacedSections); ++s) {
      if (!made_[s]) inistore::iniDeleteSection(&doc, kReplacedSections[s]);
    }
    for (std::size_t k = 0; k < made_count_; ++k) {
      const std::size_t s = order_[k];
      doc.updateSectionText(kReplacedSections[s], std::move(texts_[s]));
    }
  }

  // Where a section's text is kept: its place in kReplacedSections.
  static std::size_t slot(const char* section) {
    for (std::size_t s = 0; s < std::size(kReplacedSections); ++s) {
      // By the text: the same name may lie at two addresses.
      if (std::string_view(kReplacedSections[s]) == section) return s;
    }
    return 0;  // not reached: every section written is one of them
  }

 private:
  std::string_view eol_;
  std::string texts_[std::size(kReplacedSections)];
  std::size_t sizes_[std::size(kReplacedSections)] = {};
  bool made_[std::size(kReplacedSections)] = {};
  std::size_t order_[std::size(kReplacedSections)] = {};
  std::size_t made_count_ = 0;
};

// The keys of one entry, for sizing or writing.
template <class Put, class PutNumber>
void entryKeys(const SectionLayout& layout, std::uint32_t index, const CfgRsrcRecord& record, Put put,
               PutNumber putNumber) {
  put(rsrcKeyName(kNamePrefix, index), fieldText(record.name));
  putNumber(rsrcKeyName(kEnabledPrefix, index), record.enabled);
  if (layout.hasStatic) putNumber(rsrcKeyName(kStaticPrefix, index), record.isStatic);
  if (layout.hasAddress) putNumber(rsrcKeyName(kAddressPrefix, index), record.ifaceData.address);
  if (layout.hasSerial) {
    const CfgAsrlAttrs& attrs = *record.ifaceData.asrlAttrs;
    put(rsrcKeyName(kSystemNamePrefix, index), fieldText(attrs.systemName));
    for (const SerialNumberKey& key : kSerialNumberKeys) putNumber(rsrcKeyName(key.prefix, index), attrs.*key.field);
  }
}

// Every entry of the list, in the order written: f(section, key, value) and
// n(section, key, number), as the sizing and the writing pass take them.
template <class F, class N>
void composeList(const CfgRsrcList& list, const std::vector<std::uint8_t>& types,
                 const std::uint32_t (&entriesOf)[std::size(rsrcSections)], std::uint32_t syncAllSocket,
                 std::uint32_t syncAllVxi11, F f, N n) {
  // Each section's slot, found once.
  const std::size_t tcpipSlot = SectionTexts::slot(kTcpipSection);
  const std::size_t aliasSlot = SectionTexts::slot(kAliasSection);
  std::size_t slotOf[std::size(rsrcSections)];
  for (std::size_t s = 0; s < std::size(rsrcSections); ++s) slotOf[s] = SectionTexts::slot(rsrcSections[s].section);
  n(tcpipSlot, kSyncAllSocketKey, syncAllSocket);
  n(tcpipSlot, kSyncAllVxi11Key, syncAllVxi11);
  const SectionLayout& tcpip = *rsrcSectionOf(CFG_RSRC_TCPIP);
  n(tcpipSlot, kNumOfResourcesKey, entriesOf[&tcpip - rsrcSections]);
  std::uint32_t written[std::size(rsrcSections)] = {};
  std::uint32_t aliases = 0;
  std::string entryText;
  entryText.reserve(2 * CFG_TEXT_SIZE + 8);
  for (std::uint32_t p = 0; p < list.count; ++p) {
    const CfgRsrcRecord& record = list.records[p];
    if (!fieldText(record.alias).empty()) {
      // One buffer for every entry text: no allocation per alias.
      entryText.clear();
      entryText.append("'").append(fieldText(record.alias)).append("','").append(fieldText(record.name)).append("'");
      f(aliasSlot, rsrcKeyName(kAliasPrefix, aliases++), entryText);
    }
    if (record.aliasOnly != 0) continue;
    const SectionLayout* layout = rsrcSectionOf(types[p]);
    if (layout == nullptr) continue;
    const std::size_t s = static_cast<std::size_t>(layout - rsrcSections);
    const std::uint32_t index = written[s]++;
    entryKeys(
        *layout, index, record, [&](std::string_view key, std::string_view value) { f(slotOf[s], key, value); },
        [&](std::string_view key, std::uint32_t value) { n(slotOf[s], key, value); });
    // The count follows the first entry, as the file has always had it.
    if (index == 0 && layout->type != CFG_RSRC_TCPIP) n(slotOf[s], kNumOfResourcesKey, entriesOf[s]);
  }
  n(aliasSlot, kNumAliasesKey, aliases);
}

}  // namespace

std::int32_t replaceResources(inistore::Document* doc, const CfgRsrcList* list) {
  if (list == nullptr || (list->records == nullptr && list->count != 0)) return CFG_ERR_INVALID_ARG;
  const std::uint32_t count = list->count;

  // Read as the keyed reads would, without indexing a section that goes.
  std::uint32_t syncAllVxi11 = 1;
  std::uint32_t syncAllSocket = 0;
  std::uint32_t found = 0;
  if (scanCount(doc, kTcpipSection, kSyncAllVxi11Key, found)) syncAllVxi11 = found;
  if (scanCount(doc, kTcpipSection, kSyncAllSocketKey, found)) syncAllSocket = found;

  // Everything is checked before anything is removed.
  std::vector<std::uint8_t> types(count);
  std::uint32_t entriesOf[std::size(rsrcSections)] = {};
  for (std::uint32_t p = 0; p < count; ++p) {
    const CfgRsrcRecord& record = list->records[p];
    const std::uint32_t type = typeOf(record);
    if (type == CFG_RSRC_INVALID) return CFG_ERR_INVALID_RSRC_NAME;
    if (breaksAliasEntry(record)) return CFG_ERR_INVALID_ARG;
    const SectionLayout* layout = rsrcSectionOf(type);
    // An alias-only record has no entry to write, so it needs no block: the
    // full list hands out alias-only serial records without one.
    if (record.aliasOnly == 0 && lacksBlock(layout, record)) return CFG_ERR_INVALID_ARG;
    if (record.aliasOnly == 0 && layout != nullptr) ++entriesOf[layout - rsrcSections];
    types[p] = static_cast<std::uint8_t>(type);
  }

  // The new sections are composed whole, then take the place of the old
  // ones; the transaction of the set brings those back if anything fails.
  // Each new text gets room for exactly what it will hold, counted without
  // composing it.
  SectionTexts texts(doc->lineEnd());
  const std::size_t eol = doc->lineEnd().size();
  const auto numberLine = [&](std::string_view prefix, std::uint32_t index, std::uint32_t value) {
    return prefix.size() + digitCount(index) + 1 + digitCount(value) + eol;
  };
  const auto textLine = [&](std::string_view prefix, std::uint32_t index, std::size_t length, bool quoted) {
    return prefix.size() + digitCount(index) + 1 + length + (quoted ? 2 : 0) + eol;
  };
  {
    std::uint32_t written[std::size(rsrcSections)] = {};
    std::uint32_t aliases = 0;
    for (std::uint32_t p = 0; p < count; ++p) {
      const CfgRsrcRecord& record = list->records[p];
      const std::string_view alias = fieldText(record.alias);
      const std::string_view name = fieldText(record.name);
      if (!alias.empty()) {
        // 'alias','name' begins and ends with a quote: never quoted again.
        texts.expect(kAliasSection, textLine(kAliasPrefix, aliases++, alias.size() + name.size() + 5, false));
      }
      const SectionLayout* layout = rsrcSectionOf(types[p]);
      if (record.aliasOnly != 0 || layout == nullptr) continue;
      const std::uint32_t i = written[layout - rsrcSections]++;
      std::size_t bytes =
          textLine(kNamePrefix, i, name.size(), needsQuotes(name)) + numberLine(kEnabledPrefix, i, record.enabled);
      if (layout->hasStatic) bytes += numberLine(kStaticPrefix, i, record.isStatic);
      if (layout->hasAddress) bytes += numberLine(kAddressPrefix, i, record.ifaceData.address);
      if (layout->hasSerial) {
        const CfgAsrlAttrs& attrs = *record.ifaceData.asrlAttrs;
        const std::string_view system = fieldText(attrs.systemName);
        bytes += textLine(kSystemNamePrefix, i, system.size(), needsQuotes(system));
        for (const SerialNumberKey& key : kSerialNumberKeys) bytes += numberLine(key.prefix, i, attrs.*key.field);
      }
      texts.expect(layout->section, bytes);
    }
    // The counts and the two TCPIP settings.
    for (const char* section : kReplacedSections) texts.expect(section, 3 * (32 + eol));
  }
  texts.reserve();
  composeList(
      *list, types, entriesOf, syncAllSocket, syncAllVxi11,
      [&](std::size_t slot, std::string_view key, std::string_view value) { texts.entry(slot, key, value); },
      [&](std::size_t slot, std::string_view key, std::uint32_t value) { texts.number(slot, key, value); });
  texts.applyTo(*doc);
  return CFG_SUCCESS;
}

void copyResourceTables(const inistore::Document& from, inistore::Document& to) {
  std::uint32_t syncAllVxi11 = 1;
  std::uint32_t syncAllSocket = 0;
  cfgReadUnsigned(&to, kTcpipSection, kSyncAllVxi11Key, &syncAllVxi11);
  cfgReadUnsigned(&to, kTcpipSection, kSyncAllSocketKey, &syncAllSocket);
  // Each table as `from` holds it, applied as a full replacement applies
  // its own: in place, keeping the other program's lines where they agree.
  const std::string_view eol = to.lineEnd();
  std::string bodies[std::size(kReplacedSections)];
  bool held[std::size(kReplacedSections)] = {};
  std::vector<std::size_t> order;
  from.forEachEntry([&](std::string_view section, std::string_view key, std::string_view value) {
    for (std::size_t s = 0; s < std::size(kReplacedSections); ++s) {
      if (!inistore::foldEqual(section, kReplacedSections[s])) continue;
      if (!held[s]) order.push_back(s);
      held[s] = true;
      inistore::Document::appendEntry(bodies[s], key, value);
      bodies[s].append(eol);
      break;
    }
  });
  for (std::size_t s = 0; s < std::size(kReplacedSections); ++s) {
    if (!held[s]) inistore::iniDeleteSection(&to, kReplacedSections[s]);
  }
  for (const std::size_t s : order) to.updateSectionText(kReplacedSections[s], std::move(bodies[s]));
  if (to.hasSection(kTcpipSection)) {
    inistore::iniWriteUnsigned(&to, kTcpipSection, kSyncAllSocketKey, syncAllSocket);
    inistore::iniWriteUnsigned(&to, kTcpipSection, kSyncAllVxi11Key, syncAllVxi11);
  }
}

}  // namespace config
