// SPDX-License-Identifier: MIT
#include "admin/file_tables.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

#include "admin/alias_rules.h"
#include "iniconf.h"

namespace admin {
namespace {

constexpr std::size_t kMaxName = CFG_TEXT_SIZE - 1;

// What an entry holds that its table reads: each key's prefix, regardless
// of case, and its value. Two entries that hold the same are one entry
// written twice.
using EntryContent = std::vector<std::pair<std::string, std::string>>;

struct EntryContentHash {
  std::size_t operator()(const EntryContent& content) const {
    std::size_t h = content.size();
    const auto mix = [&h](const std::string& s) { h = h * 1000003u ^ std::hash<std::string>{}(s); };
    for (const auto& [key, value] : content) {
      mix(key);
      mix(value);
    }
    return h;
  }
};

EntryContent contentOf(const IniScan& scan, const TableEntry& entry, const config::KnownSection& table) {
  EntryContent content;
  for (const std::size_t line : entry.lines) {
    const LineReading& r = scan.reading(line);
    const auto match = Vocabulary::match(table, r.name);
    if (match) content.emplace_back(folded(match->key->name), std::string(r.value));
  }
  std::sort(content.begin(), content.end());
  return content;
}

void readTable(const IniScan& scan, std::size_t s, FileTable& table) {
  std::map<std::uint32_t, TableEntry> byIndex;
  const IniSection& section = scan.sections()[s];
  for (std::size_t line = section.begin; line < section.end; ++line) {
    if (!scan.isLiveEntry(line)) continue;
    const auto match = Vocabulary::match(*table.known, scan.reading(line).name);
    if (!match) continue;
    if (match->key->role == config::KeyRole::Count) {
      table.countLine = line;
      continue;
    }
    if (match->key->role != config::KeyRole::EntryName && match->key->role != config::KeyRole::EntryField) continue;
    TableEntry& entry = byIndex[match->index];
    entry.index = match->index;
    entry.lines.push_back(line);
    if (match->key->role == config::KeyRole::EntryName) {
      entry.nameLine = line;
      entry.name = std::string(scan.reading(line).value);
    }
  }
  for (auto& [index, entry] : byIndex) table.entries.push_back(std::move(entry));
}

void readAliases(const IniScan& scan, const config::KnownSection& known, FileTables& tables) {
  tables.aliasSection = scan.find(known.name);
  if (!tables.aliasSection) return;
  const IniSection& section = scan.sections()[*tables.aliasSection];
  std::map<std::uint32_t, AliasLine> byIndex;
  for (std::size_t line = section.begin; line < section.end; ++line) {
    if (!scan.isLiveEntry(line)) continue;
    const LineReading& r = scan.reading(line);
    const auto match = Vocabulary::match(known, r.name);
    if (!match) continue;
    if (match->key->role == config::KeyRole::Count) {
      tables.aliasCountLine = line;
    } else if (match->key->role == config::KeyRole::AliasEntry) {
      AliasLine& entry = byIndex[match->index];
      entry.index = match->index;
      entry.line = line;
      entry.text = std::string(r.value);
      entry.written = scan.lines()[line].text.substr(r.valueBegin, r.valueEnd - r.valueBegin);
      entry.parts = config::readAliasEntry(r.value);
    }
  }
  for (auto& [index, entry] : byIndex) tables.aliases.push_back(std::move(entry));
}

// Decides each table entry's fate, and what each table holds once mended.
void placeEntries(const IniScan& scan, const Vocabulary& vocabulary, FileTables& tables) {
  const auto tableOfType = [&](std::uint32_t type) -> std::optional<std::size_t> {
    const config::KnownSection* known = vocabulary.tableOf(type);
    for (std::size_t t = 0; t < tables.tables.size(); ++t) {
      if (tables.tables[t].known == known) return t;
    }
    return std::nullopt;
  };
  std::vector<std::vector<EntryRef>> movedIn(tables.tables.size());
  for (std::size_t t = 0; t < tables.tables.size(); ++t) {
    FileTable& table = tables.tables[t];
    for (std::size_t e = 0; e < table.entries.size(); ++e) {
      TableEntry& entry = table.entries[e];
      entry.target = t;
      if (entry.name.empty()) {
        entry.fate = Fate::NoName;
        continue;
      }
      entry.type = validName(entry.name) ? cfgIsValidRsrcName(entry.name.c_str()) : std::uint32_t{CFG_RSRC_INVALID};
      if (entry.type == CFG_RSRC_INVALID) {
        entry.fate = Fate::Invalid;
      } else if (entry.type != table.known->tableType) {
        const auto target = tableOfType(entry.type);
        if (!target) {
          entry.fate = Fate::NoTable;
        } else {
          entry.fate = Fate::Move;
          entry.target = *target;
          movedIn[*target].push_back({t, e});
        }
      }
      if (entry.fate == Fate::Keep) table.final.push_back({t, e});
    }
  }
  for (std::size_t t = 0; t < tables.tables.size(); ++t) {
    FileTable& table = tables.tables[t];
    table.final.insert(table.final.end(), movedIn[t].begin(), movedIn[t].end());
    // An entry written twice alike goes; the first stays where it is.
    std::vector<EntryRef> kept;
    std::unordered_map<EntryContent, EntryRef, EntryContentHash> firstOf;
    firstOf.reserve(table.final.size());
    for (const EntryRef& ref : table.final) {
      TableEntry& entry = tables.tables[ref.table].entries[ref.entry];
      const auto [same, added] = firstOf.emplace(contentOf(scan, entry, *table.known), ref);
      if (!added) {
        entry.fate = Fate::Repeat;
        entry.repeats = same->second;
        continue;
      }
      kept.push_back(ref);
    }
    table.final = std::move(kept);
  }
}

void placeAliases(FileTables& tables) {
  // The first entry kept of each alias and name.
  std::map<std::pair<std::string, std::string>, std::size_t> firstOf;
  for (std::size_t a = 0; a < tables.aliases.size(); ++a) {
    AliasLine& entry = tables.aliases[a];
    // An entry the library reads nothing, or not both parts, of is still
    // plain to a person when its parts are there in another form.
    if (entry.parts.alias.empty() || entry.parts.rsrcName.empty() || !validName(entry.parts.rsrcName)) {
      if (auto plain = plainAliasParts(entry.written)) {
        entry.parts = std::move(*plain);
        entry.plain = true;
      }
    }
    if (entry.parts.alias.empty() || entry.parts.rsrcName.empty()) {
      entry.fate = Fate::NoName;
    } else if (!validName(entry.parts.rsrcName)) {
      entry.fate = Fate::Invalid;
    } else {
      const auto [first, added] = firstOf.emplace(std::make_pair(entry.parts.alias, entry.parts.rsrcName), a);
      if (!added) {
        entry.fate = Fate::Repeat;
        entry.repeats = first->second;
      } else if (entry.text != config::aliasEntryOf(entry.parts.alias, entry.parts.rsrcName)) {
        entry.fate = Fate::Rewrite;
      }
    }
  }
}

}  // namespace

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One part of an alias entry from `text` on: quoted (' or ") up to its
// closing quote, or else up to the comma; none for a quote left open.
std::optional<std::string_view> takePart(std::string_view& text) {
  text = trimmed(text);
  if (!text.empty() && (text.front() == '\'' || text.front() == '"')) {
    const std::size_t close = text.find(text.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(1, close - 1);
    text = trimmed(text.substr(close + 1));
    return part;
  }
  const std::size_t comma = text.find(',');
  const std::string_view part = trimmed(text.substr(0, comma));
  text = comma == std::string_view::npos ? std::string_view() : text.substr(comma);
  if (part.find_first_of("'\"") != std::string_view::npos) return std::nullopt;
  return part;
}

}  // namespace

std::optional<config::AliasParts> plainAliasParts(std::string_view text) {
  const auto alias = takePart(text);
  if (!alias || text.empty() || text.front() != ',') return std::nullopt;
  text.remove_prefix(1);
  const auto name = takePart(text);
  if (!name || !text.empty() || alias->empty()) return std::nullopt;
  config::AliasParts parts{std::string(*alias), std::string(*name)};
  if (aliasProblem(parts.alias) || !validName(parts.rsrcName)) return std::nullopt;
  return parts;
}

bool validName(const std::string& name) {
  return name.size() <= kMaxName && name.find('\0') == std::string::npos &&
         cfgIsValidRsrcName(name.c_str()) != CFG_RSRC_INVALID;
}

FileTables readTables(const IniScan& scan, const Vocabulary& vocabulary) {
  FileTables tables;
  for (const std::uint32_t type : config::tableOrder()) {
    FileTable table;
    table.known = vocabulary.tableOf(type);
    if (table.known == nullptr) continue;
    table.section = scan.find(table.known->name);
    if (table.section) readTable(scan, *table.section, table);
    tables.tables.push_back(std::move(table));
  }
  placeEntries(scan, vocabulary, tables);
  if (const config::KnownSection* aliases = vocabulary.aliasList()) readAliases(scan, *aliases, tables);
  placeAliases(tables);
  return tables;
}

}  // namespace admin
