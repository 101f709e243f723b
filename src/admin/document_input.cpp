// SPDX-License-Identifier: MIT
#include "admin/document_input.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <vector>

#include "admin/session.h"

namespace admin {
namespace {

[[noreturn]] void tooLarge(const std::string& source) {
  throw Error("not a configuration document: " + source + ": larger than " + std::to_string(kDocumentLimit >> 20) +
                  " MiB, the most a document may be",
              ErrorKind::Document);
}

// At most one byte past the limit is read, so that input without end
// (a device, a pipe that is never closed at the other end) stops there.
std::string readBounded(std::istream& in, const std::string& source) {
  std::string text;
  std::vector<char> buffer(std::size_t{1} << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > kDocumentLimit - text.size()) tooLarge(source);
    text.append(buffer.data(), got);
  }
  if (in.bad()) throw Error("cannot read " + source);
  return text;
}

// Where the parser is in the document: one frame per open object or
// array, with the key or the index of the value being read in it.
class DocumentPath {
 public:
  void open(bool array) { frames_.push_back({array, 0, {}, {}}); }
  void close() {
    frames_.pop_back();
    valueDone();
  }
  void valueDone() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  // A key of the innermost object: false when it had it already.
  bool key(const std::string& name) {
    Frame& object = frames_.back();
    object.key = name;
    return object.keys.insert(name).second;
  }
  // The path of the value being read ("$.resources[2].name").
  std::string text() const {
    std::string path = "$";
    for (const Frame& f : frames_) path += f.array ? "[" + std::to_string(f.index) + "]" : "." + f.key;
    return path;
  }

 private:
  struct Frame {
    bool array;
    std::size_t index;
    std::string key;
    std::set<std::string> keys;
  };
  std::vector<Frame> frames_;
};

}  // namespace

Json parseDocument(const std::string& text, const std::string& source) {
  if (text.size() > kDocumentLimit) tooLarge(source);
  DocumentPath path;
  using Event = Json::parse_event_t;
  const Json::parser_callback_t track = [&](int, Event event, Json& parsed) {
    switch (event) {
      case Event::object_start:
        path.open(false);
        break;
      case Event::array_start:
        path.open(true);
        break;
      case Event::key:
        if (!path.key(parsed.get<std::string>())) {
          // Named as the checks of the document's fields name theirs.
          throw Error("not a configuration document: " + path.text() + ": the key is given twice in its object",
                      ErrorKind::Document);
        }
        break;
      case Event::object_end:
      case Event::array_end:
        path.close();
        break;
      case Event::value:
        path.valueDone();
        break;
    }
    return true;
  };
  try {
    return Json::parse(text, track);
  } catch (const Json::parse_error& e) {
    throw Error("not a configuration document: " + source + ": " + e.what(), ErrorKind::Document);
  }
}

Json readDocument(const std::string& source) {
  if (source == "-") return parseDocument(readBounded(std::cin, source), source);
  // A regular file is measured before it is read.
  std::error_code error;
  if (std::filesystem::is_regular_file(source, error) && std::filesystem::file_size(source, error) > kDocumentLimit &&
      !error) {
    tooLarge(source);
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) throw Error("cannot read " + source);
  return parseDocument(readBounded(in, source), source);
}

}  // namespace admin
