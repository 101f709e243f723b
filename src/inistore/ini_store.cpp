#include "inistore/ini_store.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "inistore/save_file.h"
#include "platform/platform.h"

namespace inistore {

Document* iniCreate(int /*option*/) { return new (std::nothrow) Document(); }

int iniLoad(Document* doc, const std::string& path) {
  std::string text;
  if (!platform::current().readFile(path, text)) return -1;
  doc->parse(std::move(text));
  return 0;
}

int iniSave(const Document* doc, const std::string& path) {
  const auto contents = [doc](const std::function<bool(std::string_view)>& write) { return doc->renderTo(write); };
  return saveFileAtomic(platform::current(), path, contents) ? 0 : -1;
}

void iniDestroy(Document* doc) { delete doc; }

bool parseUnsigned(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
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
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return doc->write(section, key, std::string_view(digits, static_cast<std::size_t>(end - digits))) ? 0 : -1;
}

int iniReadString(const Document* doc, std::string_view section, std::string_view key, char* buffer, std::size_t size) {
  if (size == 0) return -1;
  const auto text = doc->find(section, key);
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
