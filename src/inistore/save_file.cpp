#include "inistore/save_file.h"

namespace inistore {
namespace {

std::string directoryOf(const std::string& path) {
#if defined(_WIN32)
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos || slash == 0) return {};
  return path.substr(0, slash);
}

bool writeAndClose(platform::Platform& os, platform::FileId file, const ContentSource& contents) {
  bool written = false;
  try {
    written = contents([&](std::string_view piece) { return os.writeAll(file, piece.data(), piece.size()); }) &&
              os.flush(file);
  } catch (...) {
    os.close(file);
    throw;
  }
  const bool closed = os.close(file);
  return written && closed;
}

}  // namespace

bool saveFileAtomic(platform::Platform& os, const std::string& path, const ContentSource& contents) {
  const std::string dir = directoryOf(path);
  if (!dir.empty() && !os.makeDirectories(dir)) return false;

  // What an earlier save that was killed left behind goes first, so that
  // such files never pile up.
  os.removeStaleTemps(path);
  std::string tempPath;
  platform::FileId file = platform::kInvalidFile;
  if (os.createTempBeside(path, tempPath, file)) {
    bool written = false;
    try {
      written = writeAndClose(os, file, contents);
    } catch (...) {
      os.remove(tempPath);
      throw;
    }
    if (!written) {
      os.remove(tempPath);
      return false;
    }
    os.copyPermissions(path, tempPath);
    if (!os.replace(tempPath, path)) {
      os.remove(tempPath);
      return false;
    }
    return true;
  }

  // The directory takes no new file (no write access to it, say), but the
  // file itself may still be writable: rewrite it rather than lose the
  // changes.
  if (!os.fileExists(path) || !os.openForRewrite(path, file)) return false;
  return writeAndClose(os, file, contents);
}

}  // namespace inistore
