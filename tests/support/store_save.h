// SPDX-License-Identifier: MIT
// Saving a document the way a close does: the save lock taken, the file as
// it is now looked at under it, then the save. For the store's own tests.
#pragma once

#include <string>

#include "inistore/document_file.h"

namespace testing_support {

inline bool saveDocumentTo(const inistore::Document& doc, const std::string& path, platform::IoError* why = nullptr) {
  platform::IoError error;
  inistore::SaveLock lock;
  platform::TargetFacts facts;
  bool saved = lock.acquire(path, std::chrono::seconds(10), error) &&
               inistore::checkTarget(lock, doc, facts).result != platform::ReadResult::Failed &&
               inistore::saveDocument(doc, lock, facts, error);
  if (why != nullptr) *why = error;
  return saved;
}

}  // namespace testing_support
