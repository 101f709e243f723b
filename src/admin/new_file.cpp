// SPDX-License-Identifier: MIT
#include "admin/new_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace admin {

std::optional<std::string> newDirectoriesProblem(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path file(path);
  std::vector<std::string> names{file.filename().string()};  // what the save makes
  fs::path dir = file.parent_path();
  std::error_code error;
  while (!dir.empty() && !fs::exists(fs::symlink_status(dir, error))) {
    names.push_back(dir.filename().string());
    dir = dir.parent_path();
  }
  if (names.size() == 1) return std::nullopt;  // the directory is there: no directory is made
  const std::string shown = dir.empty() ? std::string(".") : dir.string();
  if (!dir.empty() && !fs::is_directory(dir, error)) return "mkdir: " + shown + " is not a directory";
#if !defined(_WIN32)
  if (::access(shown.c_str(), W_OK | X_OK) != 0) return "mkdir: " + shown + ": " + std::strerror(errno);
  const long longest = ::pathconf(shown.c_str(), _PC_NAME_MAX);
  for (const std::string& name : names) {
    if (longest > 0 && name.size() > static_cast<std::size_t>(longest)) {
      return "mkdir: " + name + ": " + std::strerror(ENAMETOOLONG);
    }
  }
#endif
  return std::nullopt;
}

}  // namespace admin
