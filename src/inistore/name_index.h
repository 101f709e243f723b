// A hash index from a case-folded name to the first item holding it.
//
// The index stores only item numbers; the names stay with their owner and
// are fetched through the `nameOf` callable, so an index costs a few bytes
// per item. Inserting only a name that is not present yet is what makes the
// first of several equal names the live one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "inistore/fold.h"

namespace inistore {

class NameIndex {
 public:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;

  template <class NameOf>
  std::uint32_t find(std::string_view name, const NameOf& nameOf) const {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = foldHash(name) & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) return npos;
      if (foldEqual(nameOf(slot - 1), name)) return slot - 1;
    }
  }

  // `name` must not be present yet.
  template <class NameOf>
  void insert(std::string_view name, std::uint32_t item, const NameOf& nameOf) {
    if ((size_ + 1) * 2 > slots_.size()) grow(nameOf);
    place(foldHash(name), item);
    ++size_;
  }

  void clear() {
    slots_.clear();
    size_ = 0;
  }

 private:
  void place(std::uint32_t hash, std::uint32_t item) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = item + 1;
  }

  template <class NameOf>
  void grow(const NameOf& nameOf) {
    std::vector<std::uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 8 : old.size() * 2, 0);
    for (std::uint32_t slot : old) {
      if (slot != 0) place(foldHash(nameOf(slot - 1)), slot - 1);
    }
  }

  std::vector<std::uint32_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace inistore
