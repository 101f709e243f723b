// SPDX-License-Identifier: MIT
#include "inistore/document_file.h"

#include <functional>
#include <string_view>
#include <utility>

#include "inistore/parsed_match.h"
#include "inistore/save_file.h"
#include "inistore/save_journal.h"

namespace inistore {

LoadInfo loadDocument(Document& doc, const std::string& path) {
  LoadInfo info;
  std::string text;
  info.result = readThroughJournal(platform::current(), path, text, info.error);
  if (info.result == platform::ReadResult::Read) doc.parse(std::move(text));
  return info;
}

LoadInfo loadDocument(Document& doc, const SaveLock& lock) {
  LoadInfo info;
  std::string text;
  platform::TargetFacts facts;
  info.result = platform::current().readTarget(
      lock.target(), [&](std::string_view piece) { text.append(piece); }, facts, info.error);
  if (info.result == platform::ReadResult::Read) doc.parse(std::move(text));
  return info;
}

TargetCheck checkTarget(const SaveLock& lock, const Document& doc, platform::TargetFacts& facts) {
  TargetCheck check;
  // Takes the document's parsed bytes before the read starts, then is fed the target's pieces in
  // the order they arrive.
  ParsedMatch match(doc.parsed());
  check.result = platform::current().readTarget(
      lock.target(), [&](std::string_view piece) { match.add(piece); }, facts, check.error);
  // Set whatever the read's outcome, so test result first: after a failed read, match may have
  // seen only part of the file.
  check.same = match.same();
  return check;
}

bool saveDocument(const Document& doc, const SaveLock& lock, const platform::TargetFacts& facts,
                  platform::IoError& error) {
  // Passes the text on in pieces; once write returns false, renderTo sends no more and returns
  // false.
  const auto contents = [&doc](const std::function<bool(std::string_view)>& write) { return doc.renderTo(write); };
  return saveFileAtomic(platform::current(), lock.target(), facts, contents, error);
}

}  // namespace inistore
