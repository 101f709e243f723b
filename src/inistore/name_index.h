// A hash index from a name to the first item holding it.
//
// The index stores only item numbers and their names' hashes; the names stay
// with their owner and are fetched through the `nameOf` callable, so an
// index costs a few bytes per item, and a probe looks at a name only when
// its hash matches. Inserting only a name that is not present yet is what
// makes the first of several equal names the live one.
#pragma once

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
  static std::uint32_t hash(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  static bool equal(std::string_view a, std::string_view b) { return a == b; }
};

template <class Names>
class BasicNameIndex {
 public:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;

  template <class NameOf>
  std::uint32_t find(std::string_view name, const NameOf& nameOf) const {
    if (slots_.empty()) return npos;
    const std::uint32_t hash = Names::hash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.item == 0) return npos;
      if (slot.hash == hash && Names::equal(nameOf(slot.item - 1), name)) return slot.item - 1;
    }
  }

  // Gives the item already holding `name`, or records `item` for it and
  // gives npos.
  template <class NameOf>
  std::uint32_t insertIfAbsent(std::string_view name, std::uint32_t item, const NameOf& nameOf) {
    // At most half full: fuller tables were measured slower on the long
    // runs of new keys that a full replacement writes.
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::uint32_t hash = Names::hash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.item == 0) {
        slot = Slot{hash, item + 1};
        ++size_;
        return npos;
      }
      if (slot.hash == hash && Names::equal(nameOf(slot.item - 1), name)) return slot.item - 1;
    }
  }

  void clear() {
    slots_.clear();
    size_ = 0;
  }

 private:
  struct Slot {
    std::uint32_t hash;
    std::uint32_t item;  // item + 1; 0 for an empty slot
  };

  // Fills the larger table before it replaces the old one, so that running
  // out of memory leaves the index as it was.
  void grow() {
    std::vector<Slot> larger(slots_.empty() ? 8 : slots_.size() * 2, Slot{0, 0});
    const std::size_t mask = larger.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.item == 0) continue;
      std::size_t i = slot.hash & mask;
      while (larger[i].item != 0) i = (i + 1) & mask;
      larger[i] = slot;
    }
    slots_.swap(larger);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

using NameIndex = BasicNameIndex<FoldedNames>;

}  // namespace inistore
