// SPDX-License-Identifier: MIT
// A hash index from a name to the first item holding it.
//
// The index stores only item numbers, one 32-bit slot each, with as many
// bits of the name's hash as the numbers leave free; the names stay with
// their owner and are fetched through the `nameOf` callable. An index thus
// costs 8 to 16 bytes per item, and a probe looks at a name only when those
// hash bits match. Inserting only a name that is not present yet is what
// makes the first of several equal names the live one.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "inistore/fold.h"

namespace inistore {

// How names compare: regardless of ASCII case (sections, keys) or exactly.
struct FoldedNames {
  static std::uint32_t hash(std::string_view s) { return foldHash(s); }
  static bool equal(std::string_view a, std::string_view b) { return foldEqual(a, b); }
};
struct ExactNames {
  static std::uint32_t hash(std::string_view s) { return nameHash(s, NoFold{}); }
  static bool equal(std::string_view a, std::string_view b) { return a == b; }
};

template <class Names>
class BasicNameIndex {
 public:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;

  template <class NameOf>
  std::uint32_t find(std::string_view name, const NameOf& nameOf) const {
    return slots_.empty() ? npos : findHashed(name, Names::hash(name), nameOf);
  }
  // As find, for a caller that has the name's hash (Names::hash) already.
  template <class NameOf>
  std::uint32_t findHashed(std::string_view name, std::uint32_t hash, const NameOf& nameOf) const {
    if (slots_.empty()) return npos;
    const std::uint32_t slot = slots_[slotFor(name, hash, nameOf)];
    return slot == 0 ? npos : itemOf(slot);
  }

  // Gives the item already holding `name`, or records `item` for it and
  // gives npos. `item` is below npos.
  template <class NameOf>
  std::uint32_t insertIfAbsent(std::string_view name, std::uint32_t item, const NameOf& nameOf) {
    return insertHashedIfAbsent(name, Names::hash(name), item, nameOf);
  }
  template <class NameOf>
  std::uint32_t insertHashedIfAbsent(std::string_view name, std::uint32_t hash, std::uint32_t item,
                                     const NameOf& nameOf) {
    // At most half full: fuller tables were measured slower on the long
    // runs of new keys that a full replacement writes.
    if ((size_ + 1) * 2 > slots_.size() || item >= idMask_) {
      rebuild(slots_.empty() ? 8 : (size_ + 1) * 2 > slots_.size() ? slots_.size() * 2 : slots_.size(), item, nameOf);
    }
    const std::size_t i = slotFor(name, hash, nameOf);
    if (slots_[i] != 0) return itemOf(slots_[i]);
    slots_[i] = (hash & ~idMask_) | (item + 1);
    ++size_;
    return npos;
  }

  // Fetches the slot where a name of hash `hash` is looked for first,
  // ahead of the insertion or lookup that reads it.
  void prefetch(std::uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  // Sizes an empty index for `count` items numbered up to `maxItem`, so
  // that filling it does not rebuild it on the way.
  void reserveEmpty(std::size_t count, std::uint32_t maxItem) {
    if (size_ != 0 || count == 0) return;
    std::size_t capacity = 8;
    while (count * 2 > capacity) capacity *= 2;
    slots_.assign(capacity, 0);
    idMask_ = idMaskFor(maxItem);
  }

  // Forgets `name`, which must be the name inserted last among those still
  // held. Linear probing lets exactly that one go by emptying its slot: no
  // name inserted before it ever probed past that slot, which was empty
  // then. A rebuild lays the names out again in item order, so the newest
  // item is still the one placed last. Undoing insertions in reverse order
  // thus gives the index back as it was.
  template <class NameOf>
  void eraseLatest(std::string_view name, const NameOf& nameOf) noexcept {
    if (slots_.empty()) return;
    std::uint32_t& slot = slots_[slotFor(name, Names::hash(name), nameOf)];
    if (slot == 0) return;
    slot = 0;
    --size_;
  }

  // Indexes items first to end - 1 anew, the first of equal names winning.
  // Reuses the table when it is large enough, which cannot fail; otherwise
  // a larger one is made before the old one is dropped.
  template <class NameOf>
  void refill(std::uint32_t first, std::uint32_t end, const NameOf& nameOf) {
    if (!fitsInPlace(end)) {
      BasicNameIndex fresh;
      for (std::uint32_t item = first; item < end; ++item) fresh.insertIfAbsent(nameOf(item), item, nameOf);
      *this = std::move(fresh);
      return;
    }
    refillInPlace(first, end, nameOf);
  }

  // As refill, for a table known to be large enough: one that held as many
  // items before and has not shrunk since (a table only ever grows). Never
  // allocates.
  template <class NameOf>
  void refillInPlace(std::uint32_t first, std::uint32_t end, const NameOf& nameOf) noexcept {
    std::fill(slots_.begin(), slots_.end(), 0u);
    size_ = 0;
    for (std::uint32_t item = first; item < end; ++item) {
      const std::string_view name = nameOf(item);
      const std::uint32_t hash = Names::hash(name);
      const std::size_t i = slotFor(name, hash, nameOf);
      if (slots_[i] != 0) continue;
      slots_[i] = (hash & ~idMask_) | (item + 1);
      ++size_;
    }
  }

  std::size_t size() const { return size_; }
  // Whether the index has a table: one that was never filled finds nothing.
  bool built() const { return !slots_.empty(); }

  void clear() {
    slots_.clear();
    size_ = 0;
    idMask_ = kInitialIdMask;
  }

 private:
  static constexpr std::uint32_t kInitialIdMask = 0xFFFFu;

  bool fitsInPlace(std::uint32_t end) const {
    return end == 0 || (static_cast<std::size_t>(end) * 2 <= slots_.size() && end - 1 < idMask_);
  }

  std::uint32_t itemOf(std::uint32_t slot) const { return (slot & idMask_) - 1; }

  // The slot holding `name`, whose hash is `hash`, or the empty one where
  // it would go. The table is not empty.
  template <class NameOf>
  std::size_t slotFor(std::string_view name, std::uint32_t hash, const NameOf& nameOf) const {
    const std::uint32_t tag = hash & ~idMask_;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0 || ((slot & ~idMask_) == tag && Names::equal(nameOf(itemOf(slot)), name))) return i;
    }
  }

  // Bits for numbers up to four times past `item`, so that a growing list
  // of items rebuilds the index only now and then.
  static std::uint32_t idMaskFor(std::uint32_t item) {
    const std::uint64_t reach = (static_cast<std::uint64_t>(item) + 1) * 4;
    if (reach <= kInitialIdMask) return kInitialIdMask;
    if (reach > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    const int bits = std::bit_width(static_cast<std::uint32_t>(reach));
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  }

  // A table of `capacity` slots whose numbers reach past `item`. Items are
  // placed again from their names' hashes; the larger table is filled
  // before it replaces the old one, so that running out of memory leaves
  // the index as it was.
  template <class NameOf>
  void rebuild(std::size_t capacity, std::uint32_t item, const NameOf& nameOf) {
    const std::uint32_t idMask = item >= idMask_ ? idMaskFor(item) : idMask_;
    std::vector<std::uint32_t> larger(capacity, 0);
    const std::size_t mask = capacity - 1;
    // The names are fetched in item order, which is their owner's order:
    // a walk through the table's own order would fetch them at random.
    std::vector<std::uint64_t> present;
    for (const std::uint32_t slot : slots_) {
      if (slot == 0) continue;
      const std::uint32_t held = itemOf(slot);
      if (present.size() <= held / 64) present.resize(held / 64 + 1);
      present[held / 64] |= std::uint64_t{1} << (held % 64);
    }
    for (std::size_t word = 0; word < present.size(); ++word) {
      for (std::uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
        const auto held = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        const std::uint32_t hash = Names::hash(nameOf(held));
        std::size_t i = hash & mask;
        while (larger[i] != 0) i = (i + 1) & mask;
        larger[i] = (hash & ~idMask) | (held + 1);
      }
    }
    slots_.swap(larger);
    idMask_ = idMask;
  }

  std::vector<std::uint32_t> slots_;  // hash bits | (item + 1); 0 for an empty slot
  std::size_t size_ = 0;
  std::uint32_t idMask_ = kInitialIdMask;  // the bits of a slot that hold the item number
};

using NameIndex = BasicNameIndex<FoldedNames>;

}  // namespace inistore
