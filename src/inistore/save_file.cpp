#include "inistore/save_file.h"

namespace inistore {
namespace {

// Closes the file on every way out.
class OpenFile {
 public:
  OpenFile(platform::Platform& os, platform::FileId file) : os_(os), file_(file) {}
  ~OpenFile() {
    if (file_ != platform::kInvalidFile) os_.close(file_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  platform::FileId get() const { return file_; }
  bool close() {
    const platform::FileId file = file_;
    file_ = platform::kInvalidFile;
    return os_.close(file);
  }

 private:
  platform::Platform& os_;
  platform::FileId file_;
};

bool writeContents(platform::Platform& os, platform::FileId file, const ContentSource& contents) {
  return contents([&](std::string_view piece) { return os.writeAll(file, piece.data(), piece.size()); });
}

bool saveThroughTemp(platform::Platform& os, const std::string& target, const std::string& tempPath,
                     platform::FileId id, const ContentSource& contents) {
  OpenFile file(os, id);
  try {
    if (!writeContents(os, file.get(), contents) || !os.flush(file.get())) return false;
    os.copyMetadata(target, file.get());
    return file.close() && os.replace(tempPath, target);
  } catch (...) {
    // Out of memory before the rename: the file is as it was, and the
    // temporary file goes.
    file.close();
    os.remove(tempPath);
    throw;
  }
}

// The in-place rewrite: the whole text is made first, room for it is
// reserved, and only then is the old text overwritten.
bool rewriteInPlace(platform::Platform& os, const std::string& target, const ContentSource& contents) {
  std::string text;
  contents([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  platform::FileId id = platform::kInvalidFile;
  std::uint64_t oldSize = 0;
  if (!os.openForRewrite(target, id, oldSize)) return false;
  OpenFile file(os, id);
  if (!os.reserve(file.get(), oldSize, text.size())) return false;
  return os.rewind(file.get()) && os.writeAll(file.get(), text.data(), text.size()) && os.flush(file.get()) &&
         os.truncate(file.get(), text.size()) && os.flush(file.get()) && file.close();
}

}  // namespace

bool makeParentDirectories(platform::Platform& os, const std::string& target) {
#if defined(_WIN32)
  const auto slash = target.find_last_of("/\\");
#else
  const auto slash = target.find_last_of('/');
#endif
  return slash == std::string::npos || slash == 0 || os.makeDirectories(target.substr(0, slash));
}

bool saveFileAtomic(platform::Platform& os, const std::string& target, const ContentSource& contents) {
  if (!makeParentDirectories(os, target)) return false;

  // What an earlier save that was killed left behind goes first, so that
  // such files never pile up.
  os.removeStaleTemps(target);
  std::string tempPath;
  platform::FileId file = platform::kInvalidFile;
  if (os.createTempBeside(target, tempPath, file)) {
    if (saveThroughTemp(os, target, tempPath, file, contents)) return true;
    os.remove(tempPath);
    return false;
  }
  // The directory takes no new file (no write access to it, say), but the
  // file itself may still be writable: rewrite it rather than lose the
  // changes.
  if (!os.stampOf(target).exists) return false;
  return rewriteInPlace(os, target, contents);
}

}  // namespace inistore
