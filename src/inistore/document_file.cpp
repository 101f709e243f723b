#include "inistore/document_file.h"

#include <functional>
#include <string_view>
#include <utility>

#include "inistore/save_file.h"

namespace inistore {

LoadInfo loadDocument(Document& doc, const std::string& path) {
  LoadInfo info;
  std::string text;
  info.result = platform::current().readFile(path, text, info.stamp, info.reason);
  if (info.result == platform::ReadResult::Read) doc.parse(std::move(text));
  return info;
}

bool saveDocument(const Document& doc, const std::string& path) {
  platform::Platform& os = platform::current();
  std::string target;
  if (!os.saveTarget(path, target)) return false;
  const auto contents = [&doc](const std::function<bool(std::string_view)>& write) { return doc.renderTo(write); };
  return saveFileAtomic(os, target, contents);
}

}  // namespace inistore
