// The INI store's operations, as the configuration layer calls them.
//
// Sections, keys and values are byte strings. Names match regardless of ASCII
// case. Unsigned values are stored as decimal text; a stored text that is
// not an unsigned 32-bit decimal number reads as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inistore/document.h"
#include "platform/platform.h"

namespace inistore {

// A new empty document; null when memory runs out. `option` is unused (0).
Document* iniCreate(int option);

// What a load found.
struct LoadInfo {
  platform::ReadResult result = platform::ReadResult::Missing;
  platform::FileStamp stamp;  // the file that was read
  std::string reason;         // ReadResult::Failed: the system's words
};
// >= 0 when the file was read; < 0 when it was not (the document is left as
// it was): -1 when there is no file, -2 when there is one that could not be
// read (no permission, not a regular file, an I/O error). The contents
// never make a load fail.
int iniLoad(Document* doc, const std::string& path, LoadInfo* info = nullptr);
// >= 0 when the whole document reached the file; < 0 when it did not, and
// then the file is as it was (but for the rewrite in place of save_file.h).
// A path that names a symbolic link saves to the file it leads to; one
// that names anything but a regular file or nothing is not written.
int iniSave(const Document* doc, const std::string& path);
void iniDestroy(Document* doc);

// The lock that keeps the saves of one file apart, between processes: taken
// by acquire(), which waits for it, and released by the destructor.
// Readers never take it.
class SaveLock {
 public:
  SaveLock() = default;
  ~SaveLock();
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  // False when it cannot be had: the path names something other than a
  // regular file, or no lock file can be made or opened beside it.
  bool acquire(const std::string& path);

 private:
  platform::FileId file_ = platform::kInvalidFile;
};

// >= 0 and *value set when the key holds a number; < 0 and *value unchanged
// when it is absent or holds anything else.
int iniReadUnsigned(const Document* doc, std::string_view section, std::string_view key, std::uint32_t* value);
int iniWriteUnsigned(Document* doc, std::string_view section, std::string_view key, std::uint32_t value);
// Copies the value, cut to size - 1 bytes and NUL-terminated, into buffer;
// an absent key gives the empty string. Returns the length copied, or < 0
// for an absent key.
int iniReadString(const Document* doc, std::string_view section, std::string_view key, char* buffer, std::size_t size);
int iniWriteString(Document* doc, std::string_view section, std::string_view key, std::string_view value);
int iniDeleteSection(Document* doc, std::string_view section);

// The unsigned number a stored text holds, if it is one.
bool parseUnsigned(std::string_view text, std::uint32_t& value);

}  // namespace inistore
