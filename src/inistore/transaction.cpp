// SPDX-License-Identifier: MIT
// Transactions: the undo log that the changes fill, and what rolling it
// back does.
#include <algorithm>
#include <utility>

#include "inistore/document.h"

namespace inistore {

void Document::reserveUndo(std::size_t entries) {
  if (tx_.log.capacity() - tx_.log.size() < entries)
    tx_.log.reserve(std::max<std::size_t>(16, tx_.log.size() * 2 + entries));
}

void Document::begin() {
  // The compaction that a write may start moves every line's text, so it
  // happens here, before anything is noted.
  compactIfDue();
  reserveUndo(2);
  tx_.open = true;
  ++tx_.serial;
  if (tx_.serial == 0) tx_.serial = 1;
  tx_.poolSize = pool_.size();
  tx_.garbage = garbage_;
  tx_.splitBytes = 0;
}

void Document::commit() noexcept {
  tx_.open = false;
  tx_.log.clear();
  tx_.removed.clear();
  try {
    compactIfDue();
  } catch (...) {
    // No room for the compacted copy: the text stays where it is.
  }
}

void Document::rollback() noexcept {
  if (!tx_.open) return;
  bool sectionsChanged = false;
  for (auto undo = tx_.log.rbegin(); undo != tx_.log.rend(); ++undo) {
    switch (undo->kind) {
      case Undo::Kind::LineChanged:
        sections_[undo->section].lines[undo->line] = undo->old;
        break;
      case Undo::Kind::LineAdded: {
        Section& sec = sections_[undo->section];
        sec.keys.eraseLatest(keyOf(sec.lines[undo->line]), [&](std::uint32_t k) { return keyOf(sec.lines[k]); });
        sec.lines.pop_back();
        break;
      }
      case Undo::Kind::SectionAdded:
        sections_.pop_back();
        sectionsChanged = true;
        break;
      case Undo::Kind::SectionReplaced: {
        // The section as it was, in its place again.
        std::swap(sections_[undo->section], tx_.removed[undo->line].section);
        tx_.removed.resize(undo->line);
        break;
      }
      case Undo::Kind::SectionsRemoved: {
        // Back to their old places, lowest first; the array had room for
        // them before, and keeps it.
        const std::size_t from = tx_.removed.size() - undo->line;
        for (std::size_t r = from; r < tx_.removed.size(); ++r) {
          RemovedSection& removed = tx_.removed[r];
          sections_.insert(sections_.begin() + removed.at, std::move(removed.section));
        }
        tx_.removed.resize(from);
        sectionsChanged = true;
        break;
      }
    }
  }
  // Without an index the sections are read in order, and nothing is to do.
  if (sectionsChanged && sectionIndex_.built()) {
    sectionIndex_.refillInPlace(1, static_cast<std::uint32_t>(sections_.size()),
                                [this](std::uint32_t s) { return view(sections_[s].name); });
  }
  // The pool keeps what the transaction appended, but for the text of
  // blocks it split, which their lines now hold, as garbage.
  garbage_ = tx_.garbage + (pool_.size() - tx_.poolSize) - tx_.splitBytes;
  lastSection_ = 0;
  tx_.open = false;
  tx_.log.clear();
  tx_.removed.clear();
}

}  // namespace inistore
