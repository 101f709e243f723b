// SPDX-License-Identifier: MIT
// A document's file: loading it and saving it back.
#pragma once

#include <string>

#include "inistore/document.h"
#include "inistore/save_lock.h"
#include "platform/platform.h"

namespace inistore {

// What a load found.
struct LoadInfo {
  platform::ReadResult result = platform::ReadResult::Missing;
  platform::IoError error;  // ReadResult::Failed: why
};

// Reads the file at `path` into `doc`. ReadResult::Read when it was read:
// the document then holds its contents, which never make a load fail.
// Missing when there is no file, Failed when there is one that could not
// be read (no permission, not a regular file, an I/O error); the document
// is then left as it was. Throws std::bad_alloc when the file does not fit
// in memory. No lock is taken: a rewrite in place running meanwhile is
// seen whole, before or after (save_journal.h).
LoadInfo loadDocument(Document& doc, const std::string& path);
// The same, for the target of a save lock that is held.
LoadInfo loadDocument(Document& doc, const SaveLock& lock);

// Whether the target of a held lock holds now exactly the bytes that `doc`
// was parsed from (Document::parsed): read piece by piece and compared, or
// hashed where the document holds only their fingerprint; the text itself
// is not kept. `facts` tells what was found.
struct TargetCheck {
  platform::ReadResult result = platform::ReadResult::Missing;
  bool same = false;        // ReadResult::Read: the bytes are those
  platform::IoError error;  // ReadResult::Failed: why
};
TargetCheck checkTarget(const SaveLock& lock, const Document& doc, platform::TargetFacts& facts);

// Writes the document to the target of the held lock, which was found as
// `facts` say (save_file.h). False, with the reason in `error`, when the
// whole document did not reach the file; the file is then as it was.
bool saveDocument(const Document& doc, const SaveLock& lock, const platform::TargetFacts& facts,
                  platform::IoError& error);

}  // namespace inistore
