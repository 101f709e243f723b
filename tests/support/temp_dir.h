// SPDX-License-Identifier: MIT
// Test helpers: a fresh directory per test, and whole-file reads and writes.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> list(const std::string& sub = "") const;

 private:
  std::string path_;
};

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
bool exists(const std::string& path);
// `text` with the line ends the store gives a new file on this system.
std::string nativeText(const std::string& text);
// Modification time and contents, to tell a rewrite apart.
std::string fileIdentity(const std::string& path);

}  // namespace testing_support
