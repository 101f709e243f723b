// A document's file: loading it and saving it back.
#pragma once

#include <string>

#include "inistore/document.h"
#include "platform/platform.h"

namespace inistore {

// What a load found.
struct LoadInfo {
  platform::ReadResult result = platform::ReadResult::Missing;
  platform::FileStamp stamp;  // the file that was read
  std::string reason;         // ReadResult::Failed: the system's words
};

// Reads the file at `path` into `doc`. ReadResult::Read when it was read:
// the document then holds its contents, which never make a load fail.
// Missing when there is no file, Failed when there is one that could not
// be read (no permission, not a regular file, an I/O error); the document
// is then left as it was. Throws std::bad_alloc when the file does not fit
// in memory.
LoadInfo loadDocument(Document& doc, const std::string& path);

// True when the whole document reached the file; false when it did not,
// and then the file is as it was (but for the rewrite in place of
// save_file.h). A path that names a symbolic link saves to the file it
// leads to; one that names anything but a regular file or nothing is not
// written.
bool saveDocument(const Document& doc, const std::string& path);

}  // namespace inistore
