// SPDX-License-Identifier: MIT
#include "inistore/save_file.h"

#include "inistore/save_journal.h"

namespace inistore {
namespace {

using platform::IoError;

// The temporary file, discarded on every way out unless it was renamed.
class TempGuard {
 public:
  TempGuard(platform::Platform& os, const platform::SaveTarget& target) : os_(os), target_(target) {}
  ~TempGuard() { discard(); }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  platform::TempFile& get() { return temp_; }
  void discard() {
    if (temp_.file != platform::kInvalidFile || !temp_.name.empty()) os_.discardTemp(target_, temp_);
  }
  // The file is closed and renamed: nothing of it is left to discard.
  void renamed() {
    temp_.file = platform::kInvalidFile;
    temp_.name.clear();
  }

 private:
  platform::Platform& os_;
  const platform::SaveTarget& target_;
  platform::TempFile temp_;
};

bool writeContents(platform::Platform& os, platform::FileId file, const ContentSource& contents, IoError& error) {
  return contents([&](std::string_view piece) { return os.writeAll(file, piece.data(), piece.size(), error); });
}

// The in-place rewrite: the whole text is made first, then written through
// the journal (save_journal.h), so that the file is the old text or the new
// one at every moment a reader of the library or a crash can see.
bool rewriteInPlace(platform::Platform& os, const platform::SaveTarget& target, const platform::TargetFacts& facts,
                    const ContentSource& contents, IoError& error) {
  std::string text;
  contents([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return rewriteThroughJournal(os, target, facts, text, error);
}

// Whether a failure of the replacement leaves the rewrite in place as the
// way to keep the changes: a directory that takes no new file for lack of
// permission, or a new file that could not keep the old one's owner.
bool rewriteInstead(const platform::TargetFacts& facts, const IoError& error) {
  return facts.exists && (error.kind == IoError::Kind::Permission || error.kind == IoError::Kind::RightsNotKept);
}

}  // namespace

bool saveFileAtomic(platform::Platform& os, const platform::SaveTarget& target, const platform::TargetFacts& facts,
                    const ContentSource& contents, IoError& error) {
  if (facts.exists && facts.readOnly) {
    error = IoError{IoError::Kind::Refused, "save", 0, target.path() + " is marked read-only"};
    return false;
  }
  // A file that others may write, whom its directory may not let make the
  // journal of their rewrites in place, gets it from a saver who may; one
  // that is there gets the file's rights again.
  if (facts.exists) prepareJournal(os, target, facts.othersMayWrite);
  // What an earlier save that was killed left behind goes first, so that
  // such files never pile up: a save names its temporary file only under
  // the lock, which this one holds, so every such file is a killed save's.
  os.removeStaleTemps(target);
  TempGuard temp(os, target);
  if (!os.createTemp(target, temp.get(), error)) {
    if (!rewriteInstead(facts, error)) return false;
    error = IoError{};
    return rewriteInPlace(os, target, facts, contents, error);
  }
  const platform::FileId file = temp.get().file;
  if (!writeContents(os, file, contents, error)) return false;
  if (!os.giveRights(target, facts, file, error)) {
    if (!rewriteInstead(facts, error) || error.kind != IoError::Kind::RightsNotKept) return false;
    temp.discard();
    error = IoError{};
    return rewriteInPlace(os, target, facts, contents, error);
  }
  // The rights are set before the flush, which makes them durable with the
  // data: a file system that does not keep metadata in order could
  // otherwise keep the rename and lose the rights, leaving a file that is
  // its owner's alone. The file has no name, or one only its owner may
  // open, until it carries them.
  if (!os.flush(file, error)) return false;
  if (!os.nameTemp(target, temp.get(), error)) return false;
  temp.get().file = platform::kInvalidFile;
  if (!os.close(file, error)) return false;
  if (!os.rename(target, temp.get().name, error)) {
    // Another program keeps the file open so that it cannot be replaced
    // but may be written.
    if (error.kind != IoError::Kind::InUse) return false;
    temp.discard();
    error = IoError{};
    return rewriteInPlace(os, target, facts, contents, error);
  }
  temp.renamed();
  // The new file is in place whether or not the directory's flush takes.
  IoError flushError;
  os.flushDirectory(target, flushError);
  return true;
}

}  // namespace inistore
