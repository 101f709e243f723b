// The alias list: section "ALIASES", entries 'alias','resource name'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/c_array.h"
#include "iniconf.h"
#include "inistore/document.h"
#include "inistore/name_index.h"

namespace config {

inline constexpr const char* kAliasSection = "ALIASES";
inline constexpr const char* kNumAliasesKey = "NumAliases";
inline constexpr const char* kAliasPrefix = "Alias";

// One loaded entry. Its texts are views into the document, which a list
// read does not change, each at most 127 characters.
struct CfgAliasEntry {
  std::string_view rsrcName;
  std::string_view aliasName;
  std::uint32_t matched = 0;  // set by a list read when a resource takes this alias
};

// The alias entries of a document, loaded for one list read and valid while
// the document is not changed.
class AliasCache {
 public:
  std::uint32_t count() const { return count_; }
  CfgAliasEntry& entry(std::uint32_t i) { return entries_[i]; }
  // The first entry naming `rsrcName` exactly (case and all), or -1.
  std::int64_t lookup(std::string_view rsrcName) const;

 private:
  friend AliasCache aliasCacheLoad(const inistore::Document* doc);
  CArray<CfgAliasEntry> entries_;
  std::uint32_t count_ = 0;
  inistore::BasicNameIndex<inistore::ExactNames> firstByName_;
};

// Reads every entry of "ALIASES". Throws std::bad_alloc when the entries do
// not fit in memory.
AliasCache aliasCacheLoad(const inistore::Document* doc);

inline std::int64_t aliasLookup(const AliasCache& cache, std::string_view rsrcName) { return cache.lookup(rsrcName); }

// 'alias','name'
std::string aliasEntryText(std::string_view alias, std::string_view rsrcName);

// Parses an entry text as the scan "'%[^']','%[^']'" does: each quoted part
// needs at least one character, and the scan stops at the first part that
// fails, leaving the parts not reached empty. Parts are cut to 127
// characters.
void parseAliasEntry(std::string_view text, CfgAliasEntry& entry);

}  // namespace config
