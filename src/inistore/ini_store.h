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

namespace inistore {

// A new empty document; null when memory runs out. `option` is unused (0).
Document* iniCreate(int option);
// >= 0 when the file was read; < 0 when it could not be opened or read (the
// document is left as it was). The contents never make a load fail.
int iniLoad(Document* doc, const std::string& path);
// >= 0 when the whole document reached the file; < 0 when it did not, and
// then the file is as it was.
int iniSave(const Document* doc, const std::string& path);
void iniDestroy(Document* doc);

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
