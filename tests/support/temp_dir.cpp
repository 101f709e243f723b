// SPDX-License-Identifier: MIT
#include "temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Gives a test a randomly named directory that is removed with its contents on destruction, along
// with helpers for whole files. Reads and writes are binary, so line ends pass through unchanged.
TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("iniconf-test-" + std::to_string(random()));
    // Returns false when the directory already exists, so only one made by this call is adopted;
    // the destructor would otherwise delete somebody else's files.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form does not throw on a failed removal; an exception leaving a destructor
  // would end the program.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::list(const std::string& sub) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(sub.empty() ? path_ : file(sub))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as "", just like an empty one.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::string nativeText(const std::string& text) {
#if defined(_WIN32)
  std::string out;
  for (char c : text) {
    // "a\nb" becomes "a\r\nb". Pass text with bare LF ends, as an existing CR LF would gain a
    // second CR.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
#else
  return text;
#endif
}

std::string fileIdentity(const std::string& path) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return "missing";
  // The time shows a rewrite with the same contents, and the contents show a change within one
  // clock tick.
  return std::to_string(time.time_since_epoch().count()) + ":" + readText(path);
}

}  // namespace testing_support
