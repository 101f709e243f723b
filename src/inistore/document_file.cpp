#include "inistore/document_file.h"

#include <functional>
#include <string_view>
#include <utility>

#include "inistore/save_file.h"

namespace inistore {

LoadInfo loadDocument(Document& doc, const std::string& path) {
  LoadInfo info;
  std::string text;
  info.result = platform::current().readFile(path, text, info.error);
  if (info.result == platform::ReadResult::Read) {
    info.print = contentPrint(text);
    doc.parse(std::move(text));
  }
  return info;
}

LoadInfo loadDocument(Document& doc, const SaveLock& lock) {
  LoadInfo info;
  std::string text;
  platform::TargetFacts facts;
  info.result = platform::current().readTarget(
      lock.target(), [&](std::string_view piece) { text.append(piece); }, facts, info.error);
  if (info.result == platform::ReadResult::Read) {
    info.print = contentPrint(text);
    doc.parse(std::move(text));
  }
  return info;
}

LoadInfo fingerprintTarget(const SaveLock& lock, platform::TargetFacts& facts) {
  LoadInfo info;
  ContentHasher hasher;
  info.result = platform::current().readTarget(
      lock.target(), [&](std::string_view piece) { hasher.add(piece); }, facts, info.error);
  if (info.result == platform::ReadResult::Read) info.print = hasher.finish();
  return info;
}

bool saveDocument(const Document& doc, const SaveLock& lock, const platform::TargetFacts& facts,
                  platform::IoError& error) {
  const auto contents = [&doc](const std::function<bool(std::string_view)>& write) { return doc.renderTo(write); };
  return saveFileAtomic(platform::current(), lock.target(), facts, contents, error);
}

}  // namespace inistore
