// SPDX-License-Identifier: MIT
#include "config/aliases.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "config/resources.h"
#include "config/section_scan.h"
#include "inistore/line_break.h"

namespace config {
namespace {

constexpr std::size_t kMaxPart = CFG_TEXT_SIZE - 1;  // what a record's field holds

// "%[^']" at `pos`: the characters up to the next quote or the end; false
// when there is none.
bool takeQuotedPart(std::string_view text, std::size_t& pos, std::string_view& part) {
  const std::size_t end = inistore::findInLine(text.data(), pos, text.size(), '\'');
  if (end == pos) return false;
  part = text.substr(pos, end - pos);
  pos = end;
  return true;
}

// The filter's hash of a name: every byte counts, eight at a time.
std::uint64_t quickHash(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t h = (n + 1) * 0x9e3779b97f4a7c15ull;
  const auto mix = [&h](std::uint64_t w) { h = (h ^ w) * 0xbf58476d1ce4e5b9ull; };
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) mix(inistore::detail::load64(p + i));
    if (i < n) mix(inistore::detail::load64(p + n - 8));  // the last word ends where the name does
  } else if (n >= 4) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    mix(a | static_cast<std::uint64_t>(b) << 32);
  } else {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    mix(w);
  }
  return h ^ (h >> 29);
}

}  // namespace

static_assert(std::string_view(kNumAliasesKey) == "NumAliases" && std::string_view(kAliasPrefix) == "Alias");

std::int64_t AliasCache::lookup(std::string_view rsrcName, std::uint32_t hint) const {
  if (count_ == 0) return -1;
  if (hint < count_) {
    // Compared in line: the hint is tried for every resource, and mostly
    // differs from its name in a byte or two.
    const std::string_view hinted = entries_[hint].rsrcName();
    if (hinted.size() == rsrcName.size() && inistore::sameBytes(hinted.data(), rsrcName.data(), hinted.size())) {
      if ((firstOfName_[hint / 64] >> (hint % 64) & 1) != 0) return hint;
      return findIndexed(rsrcName);
    }
  }
  const std::uint64_t quick = quickHash(rsrcName);
  const std::uint64_t a = quick & filterMask_;
  const std::uint64_t b = (quick >> 32) & filterMask_;
  if ((filter_[a / 64] >> (a % 64) & filter_[b / 64] >> (b % 64) & 1) == 0) return -1;
  return findIndexed(rsrcName);
}

bool AliasCache::hinted(std::string_view rsrcName, std::uint32_t hint) const {
  if (hint >= count_ || (firstOfName_[hint / 64] >> (hint % 64) & 1) == 0) return false;
  const std::string_view name = entries_[hint].rsrcName();
  return name.size() == rsrcName.size() && inistore::sameBytes(name.data(), rsrcName.data(), name.size());
}

std::uint64_t AliasCache::filterHash(std::string_view rsrcName) { return quickHash(rsrcName); }

void AliasCache::prefetchFilter(std::uint64_t quick) const {
  if (count_ == 0) return;
  __builtin_prefetch(&filter_[static_cast<std::size_t>((quick & filterMask_) / 64)]);
  __builtin_prefetch(&filter_[static_cast<std::size_t>(((quick >> 32) & filterMask_) / 64)]);
}

std::int64_t AliasCache::lookupHashed(std::string_view rsrcName, std::uint64_t quick) const {
  if (count_ == 0) return -1;
  const std::uint64_t a = quick & filterMask_;
  const std::uint64_t b = (quick >> 32) & filterMask_;
  if ((filter_[a / 64] >> (a % 64) & filter_[b / 64] >> (b % 64) & 1) == 0) return -1;
  return findIndexed(rsrcName);
}

std::int64_t AliasCache::findIndexed(std::string_view rsrcName) const {
  const std::uint32_t i = firstByName_.find(rsrcName, [this](std::uint32_t k) { return entries_[k].rsrcName(); });
  return i == firstByName_.npos ? -1 : static_cast<std::int64_t>(i);
}

void parseAliasEntry(std::string_view text, CfgAliasEntry& entry) {
  std::size_t pos = 0;
  std::string_view part;
  if (text.empty() || text[0] != '\'') return;
  pos = 1;
  if (!takeQuotedPart(text, pos, part)) return;
  entry.text = text.data();
  entry.aliasLen = static_cast<std::uint8_t>(std::min(part.size(), kMaxPart));
  if (text.size() - pos < 3 || text[pos] != '\'' || text[pos + 1] != ',' || text[pos + 2] != '\'') return;
  pos += 3;
  const std::size_t start = pos;
  if (!takeQuotedPart(text, pos, part) || start > 0xFFFFFFFFu) return;
  entry.rsrcPos = static_cast<std::uint32_t>(start);
  entry.rsrcLen = static_cast<std::uint8_t>(std::min(part.size(), kMaxPart));
}

AliasCache aliasCacheLoad(const inistore::Document* doc) {
  AliasCache cache;
  // One pass over the list finds its count, which mostly follows the
  // entries, and reads the entries themselves while their text is at hand.
  // Their keys are noted only once one comes out of order: a list as it is
  // written numbers its entries 0, 1, 2 and on.
  std::vector<CfgAliasEntry> parsed;
  // Room for a first guess at the entries, from the section's size (where
  // it is one block of text, entriesAtMost gives its bytes over two, and a
  // line the library writes is longer than 32 bytes), so that a long list
  // is not copied again and again as it grows; past the guess it grows as
  // it must. What is reserved and not filled is never touched.
  // A short list grows as it must: its copies are few and in the cache.
  if (const std::size_t guess = doc->entriesAtMost(kAliasSection) / 16 + 1; guess >= 4096) parsed.reserve(guess);
  std::vector<std::uint32_t> keys;  // parsed[k] is Alias<keys[k]>; empty while that is k
  bool inOrder = true;
  std::optional<std::string_view> countText;
  // While the entries come in order, the next line mostly holds the next
  // one: its key is tried first.
  DecimalCounter next;
  const auto expect = [&]() -> inistore::Document::KeyPieces {
    if (!inOrder) return {};
    return {kAliasPrefix, next.digits()};
  };
  doc->scanEntries(kAliasSection, expect, [&](std::string_view key, std::string_view value, bool expected) {
    if (!expected) {
      // The count's key ends in no digit: the entries, which are most of
      // the lines, are told from it by their number first.
      const auto parts = splitNumberedKey(key);
      if (!parts) {
        if (!countText && keyIs(key, "numaliases")) countText = value;
        return true;
      }
      if (!keyIs(parts->prefix, "alias")) return true;
      if (inOrder && parts->index != parsed.size()) {
        inOrder = false;
        keys.reserve(parsed.capacity());
        for (std::uint32_t k = 0; k < parsed.size(); ++k) keys.push_back(k);
      }
      if (!inOrder) keys.push_back(parts->index);
    }
    parseAliasEntry(value, parsed.emplace_back());
    if (inOrder && next.value() < 0xFFFFFFFFu) next.next();
    return true;
  });
  std::uint32_t n = 0;
  if (!countText || !inistore::parseUnsigned(*countText, n) || n == 0) return cache;
  // No entry past the last one that the list holds: a count the file does
  // not back costs nothing.
  std::uint32_t held = 0;
  if (inOrder) {
    held = parsed.size() < n ? static_cast<std::uint32_t>(parsed.size()) : n;
  } else {
    for (const std::uint32_t key : keys) {
      if (key < n && key + 1 > held) held = key + 1;
    }
  }
  n = held;
  if (n == 0) return cache;
  // One spare entry past the end, zeroed, as the cache has always had. A
  // missing key leaves its entry's parts empty.
  if (inOrder) {
    parsed.resize(n);
    parsed.emplace_back();
    cache.entries_ = std::move(parsed);
  } else {
    cache.entries_.resize(static_cast<std::size_t>(n) + 1);
    std::vector<bool> seen(n);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::uint32_t key = keys[k];
      if (key >= n || seen[key]) continue;  // the first entry of a key wins
      seen[key] = true;
      cache.entries_[key] = parsed[k];
    }
  }
  cache.count_ = n;
  // In index order, so that of two entries naming one resource the
  // lower-numbered is found.
  cache.firstOfName_.assign((static_cast<std::size_t>(n) + 63) / 64, 0);
  cache.firstByName_.reserveEmpty(n, n);
  std::uint64_t bits = 64;
  while (bits < std::uint64_t{8} * n) bits *= 2;
  cache.filter_.assign(static_cast<std::size_t>(bits / 64), 0);
  cache.filterMask_ = bits - 1;
  // The names are hashed a few entries ahead, so that the index's slot and
  // the filter's bits of each are fetched while the entries before it are
  // placed: in a large list each is a cache miss. A small list, which is
  // in the cache, is hashed entry by entry.
  constexpr std::uint32_t kAhead = 16;
  struct Hashes {
    std::uint32_t index = 0;
    std::uint64_t quick = 0;
  };
  Hashes ahead[kAhead];
  const bool fetch = cache.fetchesAhead();
  const auto hashAhead = [&](std::uint32_t i) {
    const std::string_view name = cache.entries_[i].rsrcName();
    Hashes& h = ahead[i % kAhead];
    h.index = inistore::ExactNames::hash(name);
    h.quick = quickHash(name);
    if (!fetch) return;
    cache.firstByName_.prefetch(h.index);
    cache.prefetchFilter(h.quick);
  };
  for (std::uint32_t i = 0; i < n && i < kAhead && fetch; ++i) hashAhead(i);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!fetch) hashAhead(i);
    const Hashes h = ahead[i % kAhead];
    if (fetch && i + kAhead < n) hashAhead(i + kAhead);
    const std::string_view name = cache.entries_[i].rsrcName();
    const std::uint32_t first = cache.firstByName_.insertHashedIfAbsent(
        name, h.index, i, [&](std::uint32_t k) { return cache.entries_[k].rsrcName(); });
    if (first == cache.firstByName_.npos) cache.firstOfName_[i / 64] |= std::uint64_t{1} << (i % 64);
    for (const std::uint64_t bit : {h.quick & cache.filterMask_, (h.quick >> 32) & cache.filterMask_}) {
      cache.filter_[static_cast<std::size_t>(bit / 64)] |= std::uint64_t{1} << (bit % 64);
    }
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
