// SPDX-License-Identifier: MIT
#include "config/aliases.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "config/resources.h"
#include "config/section_scan.h"

namespace config {
namespace {

constexpr std::size_t kMaxPart = CFG_TEXT_SIZE - 1;  // what a record's field holds

// "%[^']" at `pos`: the characters up to the next quote or the end; false
// when there is none.
bool takeQuotedPart(std::string_view text, std::size_t& pos, std::string_view& part) {
  std::size_t end = pos;
  while (end < text.size() && text[end] != '\'') ++end;
  if (end == pos) return false;
  part = text.substr(pos, end - pos);
  pos = end;
  return true;
}

}  // namespace

std::int64_t AliasCache::lookup(std::string_view rsrcName, std::uint32_t hint) const {
  const std::uint32_t hash =
      hint < count_ && entries_[hint].rsrcName() == rsrcName ? hashes_[hint] : inistore::ExactNames::hash(rsrcName);
  const std::uint32_t i =
      firstByName_.findHashed(rsrcName, hash, [this](std::uint32_t k) { return entries_[k].rsrcName(); });
  return i == firstByName_.npos ? -1 : static_cast<std::int64_t>(i);
}

void parseAliasEntry(std::string_view text, CfgAliasEntry& entry) {
  std::size_t pos = 0;
  std::string_view part;
  if (text.substr(0, 1) != "'") return;
  pos = 1;
  if (!takeQuotedPart(text, pos, part)) return;
  entry.text = text.data();
  entry.aliasLen = static_cast<std::uint8_t>(std::min(part.size(), kMaxPart));
  if (text.substr(pos, 3) != "','") return;
  pos += 3;
  const std::size_t start = pos;
  if (!takeQuotedPart(text, pos, part) || start > 0xFFFFFFFFu) return;
  entry.rsrcPos = static_cast<std::uint32_t>(start);
  entry.rsrcLen = static_cast<std::uint8_t>(std::min(part.size(), kMaxPart));
}

AliasCache aliasCacheLoad(const inistore::Document* doc) {
  AliasCache cache;
  // One pass over the list finds its count, which mostly follows the
  // entries, and the entries themselves.
  struct Found {
    std::uint32_t index;
    std::string_view value;
  };
  std::vector<Found> found;
  std::optional<std::string_view> countText;
  doc->scanEntries(kAliasSection, [&](std::string_view key, std::string_view value) {
    if (!countText && inistore::foldEqual(key, kNumAliasesKey)) {
      countText = value;
      return true;
    }
    const auto parts = splitNumberedKey(key);
    if (parts && inistore::foldEqual(parts->prefix, kAliasPrefix)) found.push_back({parts->index, value});
    return true;
  });
  std::uint32_t n = 0;
  if (!countText || !inistore::parseUnsigned(*countText, n) || n == 0) return cache;
  // No entry past the last one that the list holds: a count the file does
  // not back costs nothing.
  std::uint32_t held = 0;
  for (const Found& entry : found) {
    if (entry.index < n && entry.index + 1 > held) held = entry.index + 1;
  }
  n = held;
  if (n == 0) return cache;
  // One spare entry past the end, zeroed, as the cache has always had. A
  // missing key leaves its entry's parts empty.
  cache.entries_ = callocArray<CfgAliasEntry>(static_cast<std::uint64_t>(n) + 1);
  cache.count_ = n;
  for (std::uint32_t i = 0; i <= n; ++i) new (&cache.entries_[i]) CfgAliasEntry{};
  std::vector<bool> seen(n);
  for (const Found& entry : found) {
    if (entry.index >= n || seen[entry.index]) continue;  // the first entry of a key wins
    seen[entry.index] = true;
    parseAliasEntry(entry.value, cache.entries_[entry.index]);
  }
  // In index order, so that of two entries naming one resource the
  // lower-numbered is found.
  cache.hashes_.resize(n);
  cache.firstByName_.reserveEmpty(n, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string_view name = cache.entries_[i].rsrcName();
    cache.hashes_[i] = inistore::ExactNames::hash(name);
    cache.firstByName_.insertHashedIfAbsent(name, cache.hashes_[i], i,
                                            [&](std::uint32_t k) { return cache.entries_[k].rsrcName(); });
  }
  return cache;
}

void appendAliasEntryText(std::string& out, std::string_view alias, std::string_view rsrcName) {
  out.append("'").append(alias).append("','").append(rsrcName).append("'");
}

std::string aliasEntryText(std::string_view alias, std::string_view rsrcName) {
  std::string text;
  text.reserve(alias.size() + rsrcName.size() + 5);  // the quotes and the comma
  appendAliasEntryText(text, alias, rsrcName);
  return text;
}

}  // namespace config
