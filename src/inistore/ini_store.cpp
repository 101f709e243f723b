/*
 * Wraps Document in plain functions that mostly report success as zero or more and failure as a
 * negative int. A document from iniCreate belongs to the caller until iniDestroy. Loading parses a
 * file's whole text into it, key reads and writes then work on the document, and iniSave renders
 * it back to disk. iniSave takes no lock itself, so callers that need saves kept apart must hold a
 * SaveLock around it.
 */
#include "inistore/ini_store.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "inistore/save_file.h"
#include "platform/platform.h"

namespace inistore {

Document* iniCreate(int /*option*/) { return new (std::nothrow) Document(); }

int iniLoad(Document* doc, const std::string& path, LoadInfo* info) {
  std::string text;
  LoadInfo local;
  LoadInfo& found = info != nullptr ? *info : local;
  found.result = platform::current().readFile(path, text, found.stamp, found.reason);
  if (found.result == platform::ReadResult::Missing) return -1;
  if (found.result == platform::ReadResult::Failed) return -2;
  doc->parse(std::move(text));
  return 0;
}

int iniSave(const Document* doc, const std::string& path) {
  platform::Platform& os = platform::current();
  std::string target;
  if (!os.saveTarget(path, target)) return -1;
  const auto contents = [doc](const std::function<bool(std::string_view)>& write) { return doc->renderTo(write); };
  return saveFileAtomic(os, target, contents) ? 0 : -1;
}

SaveLock::~SaveLock() {
  if (file_ != platform::kInvalidFile) platform::current().unlock(file_);
}

bool SaveLock::acquire(const std::string& path) {
  platform::Platform& os = platform::current();
  std::string target;
  if (!os.saveTarget(path, target)) return false;
  // The lock file goes beside the file, whose directory a first save makes.
  const auto slash = target.find_last_of(
#if defined(_WIN32)
      "/\\"
#else
      "/"
#endif
  );
  // For "conf/a.ini" this makes "conf"; a slash at index 0 means the root, which needs no making.
  if (slash != std::string::npos && slash > 0 && !os.makeDirectories(target.substr(0, slash))) return false;
  return os.lock(target, file_);
}

void iniDestroy(Document* doc) { delete doc; }

bool parseUnsigned(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // n is at most 4294967295 before this step, so the product fits 64 bits. "4294967296" fails at
    // its last digit, while "007" gives 7.
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 0xFFFFFFFFu) return false;
  }
  value = static_cast<std::uint32_t>(n);
  return true;
}

int iniReadUnsigned(const Document* doc, std::string_view section, std::string_view key, std::uint32_t* value) {
  const auto text = doc->find(section, key);
  std::uint32_t n = 0;
  if (!text || !parseUnsigned(*text, n)) return -1;
  *value = n;
  return 0;
}

int iniWriteUnsigned(Document* doc, std::string_view section, std::string_view key, std::uint32_t value) {
  // The largest value has ten digits, so to_chars has room; it writes no NUL, hence the explicit
  // length.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return doc->write(section, key, std::string_view(digits, static_cast<std::size_t>(end - digits))) ? 0 : -1;
}

int iniReadString(const Document* doc, std::string_view section, std::string_view key, char* buffer, std::size_t size) {
  if (size == 0) return -1;
  const auto text = doc->find(section, key);
  // With size 4, "hello" is stored as "hel" and 3 is returned, so a cut value looks like a whole
  // one.
  const std::size_t n = text ? std::min(text->size(), size - 1) : 0;
  if (n > 0) std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return text ? static_cast<int>(n) : -1;
}

int iniWriteString(Document* doc, std::string_view section, std::string_view key, std::string_view value) {
  return doc->write(section, key, value) ? 0 : -1;
}

int iniDeleteSection(Document* doc, std::string_view section) {
  doc->removeSection(section);
  return 0;
}

}  // namespace inistore
