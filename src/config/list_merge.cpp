// SPDX-License-Identifier: MIT
#include "config/list_merge.h"

#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "rsrcname/rsrc_name.h"

namespace config {
namespace {

using RecordKey = std::tuple<bool, std::string, std::string, std::uint32_t>;

// Each record's key, in list order.
std::vector<RecordKey> keysOf(const ResourceList& list) {
  std::vector<RecordKey> keys;
  keys.reserve(list.size());
  std::map<std::string, std::uint32_t> seen;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    const CfgRsrcRecord& r = list[i];
    std::string name(fieldText(r.name));
    if (r.aliasOnly != 0) {
      keys.emplace_back(true, std::move(name), std::string(fieldText(r.alias)), 0);
    } else {
      const std::uint32_t occurrence = seen[name]++;
      keys.emplace_back(false, std::move(name), std::string(), occurrence);
    }
  }
  return keys;
}

std::map<RecordKey, std::uint32_t> indexOf(const std::vector<RecordKey>& keys) {
  std::map<RecordKey, std::uint32_t> index;
  for (std::uint32_t i = 0; i < keys.size(); ++i) index.emplace(keys[i], i);
  return index;
}

bool sameSerial(const CfgAsrlAttrs* a, const CfgAsrlAttrs* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (std::strncmp(a->systemName, b->systemName, CFG_TEXT_SIZE) != 0) return false;
  for (const SerialNumberKey& key : kSerialNumberKeys) {
    if (a->*key.field != b->*key.field) return false;
  }
  return true;
}

// Whether two records of one key hold the same: every field the writer
// writes for their interface.
bool sameRecord(const CfgRsrcRecord& a, const CfgRsrcRecord& b) {
  if (fieldText(a.alias) != fieldText(b.alias) || a.enabled != b.enabled || a.isStatic != b.isStatic ||
      a.aliasOnly != b.aliasOnly) {
    return false;
  }
  if (a.aliasOnly != 0) return true;
  const SectionLayout* layout = rsrcSectionOf(rsrcname::classify(fieldText(a.name)));
  if (layout == nullptr) return true;
  if (layout->hasAddress) return a.ifaceData.address == b.ifaceData.address;
  if (layout->hasSerial) return sameSerial(a.ifaceData.asrlAttrs, b.ifaceData.asrlAttrs);
  return true;
}

}  // namespace

std::vector<CfgRsrcRecord> mergeLists(const ResourceList& base, const ResourceList& theirs, const ResourceList& mine) {
  const std::vector<RecordKey> baseKeys = keysOf(base);
  const std::vector<RecordKey> theirKeys = keysOf(theirs);
  const std::vector<RecordKey> myKeys = keysOf(mine);
  const std::map<RecordKey, std::uint32_t> inBase = indexOf(baseKeys);
  const std::map<RecordKey, std::uint32_t> inTheirs = indexOf(theirKeys);
  const std::map<RecordKey, std::uint32_t> inMine = indexOf(myKeys);

  std::vector<CfgRsrcRecord> merged;
  merged.reserve(theirs.size() + mine.size());
  // Their list, in their order, with what this handle changed or removed.
  for (std::uint32_t i = 0; i < theirs.size(); ++i) {
    const auto b = inBase.find(theirKeys[i]);
    const auto m = inMine.find(theirKeys[i]);
    if (b == inBase.end()) {
      // New to this handle: theirs, unless this handle added it too, when
      // the later save wins.
      merged.push_back(m != inMine.end() ? mine[m->second] : theirs[i]);
    } else if (m == inMine.end()) {
      continue;  // this handle removed it
    } else {
      merged.push_back(sameRecord(base[b->second], mine[m->second]) ? theirs[i] : mine[m->second]);
    }
  }
  // Then what this handle added, and what it changed where they removed it.
  for (std::uint32_t i = 0; i < mine.size(); ++i) {
    if (inTheirs.count(myKeys[i]) != 0) continue;
    const auto b = inBase.find(myKeys[i]);
    if (b == inBase.end() || !sameRecord(base[b->second], mine[i])) merged.push_back(mine[i]);
  }
  return merged;
}

}  // namespace config
