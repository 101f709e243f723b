// SPDX-License-Identifier: MIT
// The alias list: section "ALIASES", entries 'alias','resource name'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/c_array.h"
#include "iniconf.h"
#include "inistore/document.h"
#include "inistore/name_index.h"

namespace config {

inline constexpr const char* kAliasSection = "ALIASES";
inline constexpr const char* kNumAliasesKey = "NumAliases";
inline constexpr const char* kAliasPrefix = "Alias";

// One loaded entry: where its two parts lie in the entry's text, which
// stays in the document (a list read does not change it). Each part is at
// most 127 characters. An entry is kept this small because a list read
// holds one for every alias at once.
struct CfgAliasEntry {
  const char* text = nullptr;
  std::uint32_t rsrcPos = 0;  // the resource name's offset in text; the alias begins at 1
  std::uint8_t aliasLen = 0;
  std::uint8_t rsrcLen = 0;
  std::uint8_t matched = 0;  // set by a list read when a resource takes this alias

  std::string_view aliasName() const {
    return aliasLen == 0 ? std::string_view() : std::string_view(text + 1, aliasLen);
  }
  std::string_view rsrcName() const {
    return rsrcLen == 0 ? std::string_view() : std::string_view(text + rsrcPos, rsrcLen);
  }
};

// The alias entries of a document, loaded for one list read and valid while
// the document is not changed.
class AliasCache {
 public:
  std::uint32_t count() const { return count_; }
  CfgAliasEntry& entry(std::uint32_t i) { return entries_[i]; }
  const CfgAliasEntry& entry(std::uint32_t i) const { return entries_[i]; }
  // The first entry naming `rsrcName` exactly (case and all), or -1.
  // `hint` is an entry that may name it (the list mostly gives aliases in
  // the order of their resources): when it does, and it is the first
  // entry that names it, as the load noted, it is the answer.
  std::int64_t lookup(std::string_view rsrcName, std::uint32_t hint = 0xFFFFFFFFu) const;
  // Whether `hint` is the answer for `rsrcName` without the filter, as
  // lookup finds it first.
  bool hinted(std::string_view rsrcName, std::uint32_t hint) const;
  // Whether the list is large enough that its index and filter are not in
  // the cache: only then do lookups pay for fetching ahead.
  bool fetchesAhead() const { return count_ >= kFetchAheadFrom; }
  // The filter's hash of a name, and a fetch of the filter's bits for it
  // ahead of the lookup: in a large list the filter is a cache miss a name.
  static std::uint64_t filterHash(std::string_view rsrcName);
  void prefetchFilter(std::uint64_t quick) const;
  // lookup without the hint, for a name whose filterHash is `quick`.
  std::int64_t lookupHashed(std::string_view rsrcName, std::uint64_t quick) const;

 private:
  friend AliasCache aliasCacheLoad(const inistore::Document* doc);
  static constexpr std::uint32_t kFetchAheadFrom = 16 * 1024;
  std::int64_t findIndexed(std::string_view rsrcName) const;
  std::vector<CfgAliasEntry> entries_;
  std::uint32_t count_ = 0;
  // A bit for each entry that is the first to name its resource: the
  // answer for that name without the index.
  std::vector<std::uint64_t> firstOfName_;
  // Two bits for each entry's resource name (of 8 to 16 per entry), by a
  // quick hash that is not keyed: a name whose bits are not both set is
  // named by no entry. Most resources have no alias, and this tells them
  // so without the keyed hash and the index. A file crafted so that every
  // name passes costs the index's lookup, no more.
  std::vector<std::uint64_t> filter_;
  std::uint64_t filterMask_ = 0;  // filter bits - 1
  inistore::BasicNameIndex<inistore::ExactNames> firstByName_;
};

// Reads every entry of "ALIASES". A count larger than the entries there
// makes up no entries past the last one. Throws std::bad_alloc when the
// entries do not fit in memory.
AliasCache aliasCacheLoad(const inistore::Document* doc);

inline std::int64_t aliasLookup(const AliasCache& cache, std::string_view rsrcName, std::uint32_t hint = 0xFFFFFFFFu) {
  return cache.lookup(rsrcName, hint);
}

// 'alias','name'
std::string aliasEntryText(std::string_view alias, std::string_view rsrcName);
// The same text appended to `out`, for a writer that reuses one buffer.
void appendAliasEntryText(std::string& out, std::string_view alias, std::string_view rsrcName);

// Parses an entry text as the scan "'%[^']','%[^']'" does: each quoted part
// needs at least one character, and the scan stops at the first part that
// fails, leaving the parts not reached empty. Parts are cut to 127
// characters. The entry refers to `text`, which must outlive it.
void parseAliasEntry(std::string_view text, CfgAliasEntry& entry);

}  // namespace config
