// SPDX-License-Identifier: MIT
#include "inistore/save_file.h"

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

// Closes a file of the rewrite on every way out.
class OpenFile {
 public:
  OpenFile(platform::Platform& os, platform::FileId file) : os_(os), file_(file) {}
  ~OpenFile() {
    IoError ignored;
    if (file_ != platform::kInvalidFile) os_.close(file_, ignored);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  platform::FileId get() const { return file_; }
  bool close(IoError& error) {
    const platform::FileId file = file_;
    file_ = platform::kInvalidFile;
    return os_.close(file, error);
  }

 private:
  platform::Platform& os_;
  platform::FileId file_;
};

bool writeContents(platform::Platform& os, platform::FileId file, const ContentSource& contents, IoError& error) {
  return contents([&](std::string_view piece) { return os.writeAll(file, piece.data(), piece.size(), error); });
}

// The in-place rewrite: the whole text is made first, room for it is
// reserved, and only then is the old text overwritten.
bool rewriteInPlace(platform::Platform& os, const platform::SaveTarget& target, const platform::TargetFacts& facts,
                    const ContentSource& contents, IoError& error) {
  std::string text;
  contents([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  platform::FileId id = platform::kInvalidFile;
  std::uint64_t oldSize = 0;
  if (!os.openForRewrite(target, facts, id, oldSize, error)) return false;
  OpenFile file(os, id);
  return os.reserve(file.get(), oldSize, text.size(), error) && os.rewind(file.get(), error) &&
         os.writeAll(file.get(), text.data(), text.size(), error) && os.flush(file.get(), error) &&
         os.truncate(file.get(), text.size(), error) && os.flush(file.get(), error) && file.close(error);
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
  // What an earlier save that was killed left behind goes first, so that
  // such files never pile up.
  os.removeStaleTemps(target);
  TempGuard temp(os, target);
  if (!os.createTemp(target, temp.get(), error)) {
    if (!rewriteInstead(facts, error)) return false;
    error = IoError{};
    return rewriteInPlace(os, target, facts, contents, error);
  }
  const platform::FileId file = temp.get().file;
  if (!writeContents(os, file, contents, error) || !os.flush(file, error)) return false;
  if (!os.giveRights(target, facts, file, error)) {
    if (!rewriteInstead(facts, error) || error.kind != IoError::Kind::RightsNotKept) return false;
    temp.discard();
    error = IoError{};
    return rewriteInPlace(os, target, facts, contents, error);
  }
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
