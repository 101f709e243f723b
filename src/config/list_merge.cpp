// SPDX-License-Identifier: MIT
#include "config/list_merge.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "inistore/fold.h"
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

// Texts that match regardless of ASCII case, as keys of a hash table,
// looked up by a view.
struct FoldedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return inistore::foldHash(s); }
};
struct FoldedEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return inistore::foldEqual(a, b); }
};
// Its own copies: the records' fields change as aliases are taken away.
using FoldedSet = std::unordered_set<std::string, FoldedHash, FoldedEqual>;

// A placement of an alias: the alias and the resource's name, both folded.
using AliasPlace = std::pair<std::string, std::string>;

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(inistore::foldChar(static_cast<unsigned char>(c)));
  return out;
}

AliasPlace placeOf(const CfgRsrcRecord& r) { return {folded(fieldText(r.alias)), folded(fieldText(r.name))}; }

// The aliases of `records` that more than one resource holds.
FoldedSet contestedAliases(const std::vector<CfgRsrcRecord>& records) {
  std::unordered_map<std::string_view, std::string_view, FoldedHash, FoldedEqual> firstHolder;
  FoldedSet contested;
  for (const CfgRsrcRecord& r : records) {
    const std::string_view alias = fieldText(r.alias);
    if (alias.empty()) continue;
    const auto [at, first] = firstHolder.try_emplace(alias, fieldText(r.name));
    if (!first && !inistore::foldEqual(at->second, fieldText(r.name))) contested.emplace(alias);
  }
  return contested;
}

// The placements of the contested aliases that `list` holds.
std::set<AliasPlace> placesOf(const ResourceList& list, const FoldedSet& contested) {
  std::set<AliasPlace> places;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (list[i].alias[0] != '\0' && contested.count(fieldText(list[i].alias)) != 0) places.insert(placeOf(list[i]));
  }
  return places;
}

// The placements that one of the lists holds as an alias-only record and
// another as a table record's alias. A list read gives a table record the
// first alias entry that names it, and an alias-only record to each one
// after: when a program takes a resource's first alias away, or adds a
// table record for a name that had aliases only, another placement turns
// from one kind of record into the other, which matching records by key
// cannot follow.
std::set<AliasPlace> movedBetweenKinds(const ResourceList* const (&lists)[3]) {
  FoldedSet aliasOnly;
  for (const ResourceList* list : lists) {
    for (std::uint32_t i = 0; i < list->size(); ++i) {
      if ((*list)[i].aliasOnly != 0 && (*list)[i].alias[0] != '\0') aliasOnly.emplace(fieldText((*list)[i].alias));
    }
  }
  std::set<AliasPlace> asAliasOnly;
  std::set<AliasPlace> inTable;
  if (aliasOnly.empty()) return inTable;
  for (const ResourceList* list : lists) {
    for (std::uint32_t i = 0; i < list->size(); ++i) {
      const CfgRsrcRecord& r = (*list)[i];
      if (r.alias[0] == '\0' || aliasOnly.count(fieldText(r.alias)) == 0) continue;
      (r.aliasOnly != 0 ? asAliasOnly : inTable).insert(placeOf(r));
    }
  }
  std::set<AliasPlace> moved;
  for (const AliasPlace& place : inTable) {
    if (asAliasOnly.count(place) != 0) moved.insert(place);
  }
  return moved;
}

// The placements of `list` among `places`, with a record of each.
std::map<AliasPlace, const CfgRsrcRecord*> heldOf(const ResourceList& list, const std::set<AliasPlace>& places) {
  std::map<AliasPlace, const CfgRsrcRecord*> held;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (list[i].alias[0] == '\0') continue;
    AliasPlace place = placeOf(list[i]);
    if (places.count(place) != 0) held.emplace(std::move(place), &list[i]);
  }
  return held;
}

// Merges the placements that changed kind between the lists as placements,
// whatever record holds them; each that stays is held once, and one that
// no merged record holds comes back as an alias-only record.
void mergeMovedPlacements(MergedList& merged, const ResourceList& base, const ResourceList& theirs,
                          const ResourceList& mine) {
  const ResourceList* const lists[3] = {&base, &theirs, &mine};
  const std::set<AliasPlace> moved = movedBetweenKinds(lists);
  if (moved.empty()) return;
  const auto inBase = heldOf(base, moved);
  const auto inTheirs = heldOf(theirs, moved);
  const auto inMine = heldOf(mine, moved);
  // One the base held stays unless a program took it away; one it did not
  // hold stays when a program gave it.
  const auto stays = [&](const AliasPlace& place) {
    const bool theirsHold = inTheirs.count(place) != 0;
    const bool mineHolds = inMine.count(place) != 0;
    return inBase.count(place) != 0 ? theirsHold && mineHolds : theirsHold || mineHolds;
  };
  std::set<AliasPlace> held;
  std::size_t kept = 0;
  for (std::size_t p = 0; p < merged.records.size(); ++p) {
    CfgRsrcRecord& r = merged.records[p];
    if (r.alias[0] != '\0') {
      AliasPlace place = placeOf(r);
      if (moved.count(place) != 0 && (!stays(place) || !held.insert(std::move(place)).second)) {
        if (r.aliasOnly != 0) continue;  // nothing is left of it without the alias
        r.alias[0] = '\0';
      }
    }
    merged.records[kept] = r;
    merged.tables[kept] = merged.tables[p];
    ++kept;
  }
  merged.records.resize(kept);
  merged.tables.resize(kept);
  for (const AliasPlace& place : moved) {
    if (!stays(place) || held.count(place) != 0) continue;
    const auto mineHas = inMine.find(place);
    CfgRsrcRecord r = *(mineHas != inMine.end() ? mineHas->second : inTheirs.at(place));
    r.aliasOnly = 1;
    merged.records.push_back(r);
    merged.tables.push_back(CFG_RSRC_INVALID);
  }
}

// Leaves each alias of `merged` to one resource (see mergeLists).
void keepAliasesUnique(MergedList& merged, const ResourceList& base, const ResourceList& theirs,
                       const ResourceList& mine) {
  const FoldedSet contested = contestedAliases(merged.records);
  if (contested.empty()) return;
  // What each program placed: what its list holds and the base does not.
  const std::set<AliasPlace> before = placesOf(base, contested);
  const std::set<AliasPlace> inMine = placesOf(mine, contested);
  const std::set<AliasPlace> inTheirs = placesOf(theirs, contested);
  const auto placed = [&before](const std::set<AliasPlace>& in, const AliasPlace& place) {
    return in.count(place) != 0 && before.count(place) == 0;
  };
  struct Holder {
    std::string name;
    int rank;
  };
  std::map<std::string, Holder> holderOf;  // by folded alias
  for (const CfgRsrcRecord& r : merged.records) {
    if (r.alias[0] == '\0' || contested.count(fieldText(r.alias)) == 0) continue;
    AliasPlace place = placeOf(r);
    const int rank = placed(inMine, place) ? 0 : placed(inTheirs, place) ? 1 : 2;
    const auto [at, first] = holderOf.try_emplace(std::move(place.first), Holder{place.second, rank});
    if (!first && rank < at->second.rank) at->second = Holder{std::move(place.second), rank};
  }
  std::size_t kept = 0;
  for (std::size_t p = 0; p < merged.records.size(); ++p) {
    CfgRsrcRecord& r = merged.records[p];
    if (r.alias[0] != '\0' && contested.count(fieldText(r.alias)) != 0) {
      const AliasPlace place = placeOf(r);
      if (holderOf.at(place.first).name != place.second) {
        if (r.aliasOnly != 0) continue;  // nothing is left of it without the alias
        r.alias[0] = '\0';
      }
    }
    merged.records[kept] = r;
    merged.tables[kept] = merged.tables[p];
    ++kept;
  }
  merged.records.resize(kept);
  merged.tables.resize(kept);
}

}  // namespace

MergedList mergeLists(const ResourceList& base, const ResourceList& theirs, const ResourceList& mine) {
  const std::vector<RecordKey> baseKeys = keysOf(base);
  const std::vector<RecordKey> theirKeys = keysOf(theirs);
  const std::vector<RecordKey> myKeys = keysOf(mine);
  const std::map<RecordKey, std::uint32_t> inBase = indexOf(baseKeys);
  const std::map<RecordKey, std::uint32_t> inTheirs = indexOf(theirKeys);
  const std::map<RecordKey, std::uint32_t> inMine = indexOf(myKeys);

  MergedList merged;
  merged.records.reserve(theirs.size() + mine.size());
  merged.tables.reserve(theirs.size() + mine.size());
  const auto take = [&merged](const ResourceList& list, std::uint32_t i) {
    merged.records.push_back(list[i]);
    merged.tables.push_back(list.tableOf(i));
  };
  // Their list, in their order, with what this handle changed or removed.
  for (std::uint32_t i = 0; i < theirs.size(); ++i) {
    const auto b = inBase.find(theirKeys[i]);
    const auto m = inMine.find(theirKeys[i]);
    if (b == inBase.end()) {
      // New to this handle: theirs, unless this handle added it too, when
      // the later save wins.
      if (m != inMine.end()) {
        take(mine, m->second);
      } else {
        take(theirs, i);
      }
    } else if (m == inMine.end()) {
      continue;  // this handle removed it
    } else if (sameRecord(base[b->second], mine[m->second])) {
      take(theirs, i);
    } else {
      take(mine, m->second);
      // An alias this handle left as it was is theirs to move or remove.
      CfgRsrcRecord& r = merged.records.back();
      if (r.aliasOnly == 0 && fieldText(r.alias) == fieldText(base[b->second].alias)) {
        std::memcpy(r.alias, theirs[i].alias, sizeof r.alias);
      }
    }
  }
  // Then what this handle added, and what it changed where they removed it.
  for (std::uint32_t i = 0; i < mine.size(); ++i) {
    if (inTheirs.count(myKeys[i]) != 0) continue;
    const auto b = inBase.find(myKeys[i]);
    if (b == inBase.end() || !sameRecord(base[b->second], mine[i])) take(mine, i);
  }
  mergeMovedPlacements(merged, base, theirs, mine);
  keepAliasesUnique(merged, base, theirs, mine);
  return merged;
}

}  // namespace config
