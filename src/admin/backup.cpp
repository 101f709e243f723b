// SPDX-License-Identifier: MIT
#include "admin/backup.h"

#include "admin/error.h"
#include "platform/platform.h"

namespace admin {
namespace {

using platform::IoError;

// A target opened for the copy, closed on every way out.
class Target {
 public:
  explicit Target(platform::Platform& os) : os_(os) {}
  ~Target() {
    if (open_) os_.closeSaveTarget(target_);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  bool open(const std::string& path, IoError& error) { return open_ = os_.openSaveTarget(path, target_, error); }
  const platform::SaveTarget& get() const { return target_; }

 private:
  platform::Platform& os_;
  platform::SaveTarget target_;
  bool open_ = false;
};

[[noreturn]] void fail(const std::string& copy, const std::string& why) {
  throw Error("could not keep a copy of the file as " + copy + ": " + why + " (--no-backup goes without it)");
}

}  // namespace

std::string backupPathOf(const std::string& path) { return path + ".bak"; }

std::string keepBackup(const std::string& path, std::string_view bytes) {
  platform::Platform& os = platform::current();
  IoError error;
  Target file(os);
  if (!file.open(path, error)) fail(backupPathOf(path), error.text());
  // Beside the file itself, where `path` is a link to it.
  const std::string copy = backupPathOf(file.get().path());
  // The rights come from the file as it is now, which must be what was read.
  platform::TargetFacts facts;
  std::string now;
  const auto append = [&now](std::string_view piece) { now.append(piece); };
  if (os.readTarget(file.get(), append, facts, error) != platform::ReadResult::Read) {
    fail(copy, error.failed() ? error.text() : "the file is gone");
  }
  if (now != bytes) fail(copy, "the file was changed by another program meanwhile");
  Target target(os);
  if (!target.open(copy, error)) fail(copy, error.text());
  // A link at the copy's name is never followed: the copy replaces it only
  // where it names no other file, which its resolution would show.
  if (target.get().directoryPath != file.get().directoryPath || target.get().name != file.get().name + ".bak") {
    fail(copy, "it is a link to " + target.get().path());
  }
  // An earlier copy is replaced only when it is a file this user can read.
  platform::TargetFacts old;
  if (os.readTarget(
          target.get(), [](std::string_view) {}, old, error) == platform::ReadResult::Failed) {
    fail(copy, "something is there that is not a copy this command can replace: " + error.text());
  }
  platform::TempFile temp;
  if (!os.createTemp(target.get(), temp, error)) fail(copy, error.text());
  const platform::FileId id = temp.file;
  const bool written = os.writeAll(id, bytes.data(), bytes.size(), error) &&
                       os.giveRights(file.get(), facts, id, error) && os.flush(id, error) &&
                       os.nameTemp(target.get(), temp, error);
  if (!written) {
    os.discardTemp(target.get(), temp);
    fail(copy, error.text());
  }
  temp.file = platform::kInvalidFile;
  if (!os.close(id, error) || !os.rename(target.get(), temp.name, error)) {
    os.discardTemp(target.get(), temp);
    fail(copy, error.text());
  }
  IoError flushError;
  os.flushDirectory(target.get(), flushError);  // the copy is in place whether or not this takes
  return copy;
}

}  // namespace admin
