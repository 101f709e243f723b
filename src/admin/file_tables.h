// SPDX-License-Identifier: MIT
// The resource tables and the alias list of a scanned file, entry by entry
// as the library reads them, and what becomes of each entry when the file
// is mended: lint reports the entries that need it, repair carries it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/file_vocabulary.h"
#include "admin/ini_scan.h"

namespace admin {

// What the mending does with a table entry or an alias entry.
enum class Fate : std::uint8_t {
  Keep,
  NoName,   // no name, or an empty one: removed
  Invalid,  // not a valid resource name: removed
  NoTable,  // a name of an interface without a table: removed from the table (an alias keeps it)
  Move,     // a name of another table: moved to the end of that one
  Repeat,   // the same as an earlier entry: removed
  Rewrite,  // an alias entry the library reads otherwise than it is written, or not at all though its
            // meaning is plain: written in the form the library reads
};

// Which entry of which table.
struct EntryRef {
  std::size_t table = 0;
  std::size_t entry = 0;
};

struct TableEntry {
  std::uint32_t index = 0;
  std::vector<std::size_t> lines;  // its keys' lines, the ones the library reads, in file order
  std::optional<std::size_t> nameLine;
  std::string name;        // as the library reads it; empty without a Name key
  std::uint32_t type = 0;  // its name's interface, 0 when invalid
  Fate fate = Fate::Keep;
  EntryRef repeats;        // Repeat: the entry it is the same as
  std::size_t target = 0;  // the table it belongs in: its own but for Move
};

struct FileTable {
  const config::KnownSection* known = nullptr;
  std::optional<std::size_t> section;    // none when the file has no such table
  std::optional<std::size_t> countLine;  // the count the library reads
  std::vector<TableEntry> entries;       // by index
  std::vector<EntryRef> final;           // what it holds once mended, in order: its own, then those moved in
};

struct AliasLine {
  std::uint32_t index = 0;
  std::size_t line = 0;
  config::AliasParts parts;  // as a list read takes them
  std::string text;          // the entry's text as the library reads it
  std::string written;       // the value as the line has it, outer quotes kept
  Fate fate = Fate::Keep;
  std::size_t repeats = 0;  // Repeat: the alias entry (its position in `aliases`) it is the same as
  bool plain = false;       // Rewrite: `parts` are what the text plainly means, not what the library reads
};

struct FileTables {
  std::vector<FileTable> tables;  // every table that holds entries, in the order the library reads them
  std::optional<std::size_t> aliasSection;
  std::optional<std::size_t> aliasCountLine;
  std::vector<AliasLine> aliases;  // by index

  const TableEntry& at(const EntryRef& ref) const { return tables[ref.table].entries[ref.entry]; }
};

FileTables readTables(const IniScan& scan, const Vocabulary& vocabulary);

// The alias and the resource name that an alias entry plainly holds when it
// is not written 'alias','name': blanks around its parts or the comma, no
// quotes, or double quotes ("dmm", "GPIB0::22::INSTR"). None unless both
// parts are there, the name is valid and the alias one the list can hold.
std::optional<config::AliasParts> plainAliasParts(std::string_view text);

// Whether the name is one that a table can file, as the library reads it
// into a record of 127 characters.
bool validName(const std::string& name);

}  // namespace admin
