// SPDX-License-Identifier: MIT
#include "admin/repair.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "admin/file_tables.h"
#include "admin/views.h"

namespace admin {
namespace {

// The line end new lines get: the file's first.
LineEnd firstLineEnd(const std::vector<IniLine>& lines) {
  for (const IniLine& line : lines) {
    if (line.end != LineEnd::None) return line.end;
  }
  return LineEnd::Lf;
}

// What becomes of the lines of one pass: some go, some change, new ones
// follow others. Each pass reads the result of the one before, its lines
// keeping the numbers they had in the file.
class LineEdits {
 public:
  explicit LineEdits(const std::vector<IniLine>& lines) : lines_(lines), dropped_(lines.size()) {}
  void drop(std::size_t line) { dropped_[line] = true; }
  void replace(std::size_t line, std::string text) { replaced_[line] = std::move(text); }
  // New lines after `line`; after the last one for lines.size().
  void insertAfter(std::size_t line, IniLine added) { after_[line].push_back(std::move(added)); }

  std::vector<IniLine> apply(LineEnd lineEnd) const {
    std::vector<IniLine> out;
    const auto push = [&](IniLine line) {
      if (!out.empty() && out.back().end == LineEnd::None) out.back().end = lineEnd;
      out.push_back(std::move(line));
    };
    const auto pushAfter = [&](std::size_t at) {
      const auto found = after_.find(at);
      if (found == after_.end()) return;
      for (const IniLine& line : found->second) push(line);
    };
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!dropped_[i]) {
        IniLine line = lines_[i];
        const auto changed = replaced_.find(i);
        if (changed != replaced_.end()) line.text = changed->second;
        push(std::move(line));
      }
      pushAfter(i);
    }
    pushAfter(lines_.size());
    return out;
  }

 private:
  const std::vector<IniLine>& lines_;
  std::vector<bool> dropped_;
  std::map<std::size_t, std::string> replaced_;
  std::map<std::size_t, std::vector<IniLine>> after_;
};

class Repairer {
 public:
  explicit Repairer(std::string_view bytes) : text_(splitLines(bytes)), lineEnd_(firstLineEnd(text_.lines)) {}

  Repaired run() {
    text_.lines = mergeSections();
    text_.lines = mendTables();
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const RepairStep& a, const RepairStep& b) { return a.line < b.line; });
    return Repaired{joinLines(text_, lineEnd_), std::move(steps_)};
  }

 private:
  void step(std::size_t number, std::string what) { steps_.push_back({number, std::move(what)}); }

  // Duplicate sections into the first, and duplicate keys out: in both the
  // first value stays, the one the library has been reading.
  std::vector<IniLine> mergeSections() {
    const std::vector<IniLine>& lines = text_.lines;
    const IniScan scan(lines);
    LineEdits edits(lines);
    std::map<std::size_t, std::set<std::string>> keysOf;  // of each live section, those it has by now
    const auto keysOfSection = [&](std::size_t s) -> std::set<std::string>& {
      auto [at, added] = keysOf.try_emplace(s);
      if (added) {
        const IniSection& section = scan.sections()[s];
        for (std::size_t i = section.begin; i < section.end; ++i) {
          if (scan.isLiveEntry(i)) at->second.insert(folded(scan.reading(i).name));
        }
      }
      return at->second;
    };
    for (std::size_t s = 1; s < scan.sections().size(); ++s) {
      const IniSection& section = scan.sections()[s];
      if (section.live == s) {
        for (std::size_t i = section.begin; i < section.end; ++i) {
          if (scan.reading(i).kind != LineKind::Entry || scan.isLiveEntry(i)) continue;
          edits.drop(i);
          step(lines[i].number, "removed " + entryText(scan, i) + ", a second " + std::string(scan.reading(i).name) +
                                    " (line " + std::to_string(lines[scan.firstOfKey(i)].number) +
                                    " holds the value the library reads)");
        }
        continue;
      }
      const IniSection& first = scan.sections()[section.live];
      std::size_t into = *first.header;  // the first's last line but blank ones
      for (std::size_t i = first.begin; i < first.end; ++i) {
        if (scan.reading(i).kind != LineKind::Blank) into = i;
      }
      std::set<std::string>& keys = keysOfSection(section.live);
      edits.drop(*section.header);
      step(lines[*section.header].number, "merged [" + std::string(section.name) + "] into the one at line " +
                                              std::to_string(lines[*first.header].number));
      for (std::size_t i = section.begin; i < section.end; ++i) {
        edits.drop(i);
        const LineReading& r = scan.reading(i);
        if (r.kind == LineKind::Blank) continue;
        if (r.kind == LineKind::Entry && !keys.insert(folded(r.name)).second) {
          step(lines[i].number, "removed " + entryText(scan, i) + ": [" + std::string(first.name) + "] at line " +
                                    std::to_string(lines[*first.header].number) + " has " + std::string(r.name));
          continue;
        }
        edits.insertAfter(into, lines[i]);
      }
    }
    return edits.apply(lineEnd_);
  }

  // A numbered key with another index; the key keeps its spelling.
  static std::string indexedKey(const LineReading& r, std::uint32_t index) {
    std::string_view prefix;
    std::uint32_t old = 0;
    config::splitIndexedKey(r.name, prefix, old);
    return std::string(prefix) + std::to_string(index);
  }
  static std::string withKey(const std::string& text, const LineReading& r, const std::string& key) {
    return text.substr(0, r.keyBegin) + key + text.substr(r.keyEnd);
  }
  static std::string withIndex(const IniScan& scan, std::size_t line, std::uint32_t index) {
    const LineReading& r = scan.reading(line);
    return withKey(scan.lines()[line].text, r, indexedKey(r, index));
  }
  static std::string withValue(const std::string& text, const LineReading& r, const std::string& value) {
    return text.substr(0, r.valueBegin) + value + text.substr(r.valueEnd);
  }
  // The last entry of a section, after which new entries go; its header
  // when it has none.
  static std::size_t lastEntry(const IniScan& scan, std::size_t s) {
    const IniSection& section = scan.sections()[s];
    std::size_t last = *section.header;
    for (std::size_t i = section.begin; i < section.end; ++i) {
      if (scan.reading(i).kind == LineKind::Entry) last = i;
    }
    return last;
  }
  IniLine newLine(std::string text, std::size_t number) const { return IniLine{std::move(text), lineEnd_, number}; }

  // Counts set to the entries present, numbering closed up, and out what
  // no list can be written back with.
  std::vector<IniLine> mendTables() {
    const std::vector<IniLine>& lines = text_.lines;
    const IniScan scan(lines);
    const FileTables tables = readTables(scan, vocabulary_);
    LineEdits edits(lines);
    std::vector<IniLine> newSections;
    for (std::size_t t = 0; t < tables.tables.size(); ++t) {
      const FileTable& table = tables.tables[t];
      const std::string section = "[" + std::string(table.known->name) + "]";
      for (const TableEntry& entry : table.entries) {
        const std::size_t number = lines[entry.lines.front()].number;
        const std::string what = "entry " + std::to_string(entry.index) + " of " + section +
                                 (entry.name.empty() ? std::string() : " (" + entry.name + ")");
        switch (entry.fate) {
          case Fate::NoName:
            step(number, "removed " + what + ": it has no name");
            break;
          case Fate::Invalid:
            step(number, "removed " + what + ": not a valid resource name");
            break;
          case Fate::NoTable:
            step(number, "removed " + what + ": a " + interfaceName(entry.type) +
                             " name has no table (an alias entry keeps it)");
            break;
          case Fate::Repeat:
            step(number, "removed " + what + ": the same as at line " +
                             std::to_string(lines[tables.at(entry.repeats).lines.front()].number));
            break;
          case Fate::Move: {
            const config::KnownSection& target = *tables.tables[entry.target].known;
            std::string left;  // the keys the other table has no place for
            for (const std::size_t line : entry.lines) {
              if (Vocabulary::match(target, scan.reading(line).name)) continue;
              left += (left.empty() ? "" : ", ") + std::string(scan.reading(line).name);
            }
            step(number, "moved " + what + " to [" + std::string(target.name) + "]" +
                             (tables.tables[entry.target].section ? "" : ", a new section at the end") +
                             (left.empty() ? std::string() : ", leaving " + left + " out"));
            break;
          }
          case Fate::Keep:
          case Fate::Rewrite:
            continue;
        }
        for (const std::size_t line : entry.lines) edits.drop(line);
      }
    }
    for (std::size_t t = 0; t < tables.tables.size(); ++t) {
      const FileTable& table = tables.tables[t];
      const std::string section = "[" + std::string(table.known->name) + "]";
      std::vector<IniLine> added;  // moved in, and the count when there was none
      for (std::uint32_t k = 0; k < table.final.size(); ++k) {
        const EntryRef& ref = table.final[k];
        const TableEntry& entry = tables.at(ref);
        if (ref.table != t) {
          for (const std::size_t line : entry.lines) {
            if (Vocabulary::match(*table.known, scan.reading(line).name)) {
              added.push_back(newLine(withIndex(scan, line, k), lines[line].number));
            }
          }
          continue;
        }
        if (entry.index == k) continue;
        for (const std::size_t line : entry.lines) edits.replace(line, withIndex(scan, line, k));
        step(lines[entry.lines.front()].number,
             "entry " + std::to_string(entry.index) + " of " + section + " is now entry " + std::to_string(k));
      }
      const std::string countKey = Vocabulary::keyOf(*table.known, config::KeyRole::Count)->name;
      // The entries of its own that the count the library read left out.
      const std::uint32_t read = countRead(scan, table.countLine);
      std::vector<std::string> broughtIn;
      for (const EntryRef& ref : table.final) {
        const TableEntry& entry = tables.at(ref);
        if (ref.table == t && entry.index >= read) {
          broughtIn.push_back("entry " + std::to_string(entry.index) + " (" + entry.name + ")");
        }
      }
      mendCount(scan, edits, table.countLine, countKey, table.final.size(), table.section, section, added, broughtIn);
      if (added.empty()) continue;
      if (table.section) {
        for (IniLine& line : added) edits.insertAfter(lastEntry(scan, *table.section), std::move(line));
      } else {
        newSections.push_back(newLine(section, 0));
        for (IniLine& line : added) newSections.push_back(std::move(line));
      }
    }
    mendAliases(scan, tables, edits);
    if (!newSections.empty()) {
      // A new section is set off by a blank line, as the library sets one off.
      if (!lines.empty() && readLine(lines.back().text).kind != LineKind::Blank) {
        edits.insertAfter(lines.size(), newLine("", 0));
      }
      for (IniLine& line : newSections) edits.insertAfter(lines.size(), std::move(line));
    }
    return edits.apply(lineEnd_);
  }

  // How many entries the library reads by a count line: none without one.
  static std::uint32_t countRead(const IniScan& scan, const std::optional<std::size_t>& countLine) {
    std::uint32_t count = 0;
    if (countLine && !config::readsAsNumber(scan.reading(*countLine).value, count)) count = 0;
    return count;
  }

  // What a new count brings in that the library did not read, for the step
  // that tells it.
  static std::string bringing(const std::vector<std::string>& broughtIn) {
    if (broughtIn.empty()) return {};
    std::string list;
    for (std::size_t i = 0; i < broughtIn.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == broughtIn.size() ? " and " : ", ") + broughtIn[i];
    }
    return ", bringing in " + list + ", which the library did not read";
  }

  // The count set to the entries the section holds once mended; a count
  // that is missing is added after them. `broughtIn` names the entries kept
  // that the old count left out.
  void mendCount(const IniScan& scan, LineEdits& edits, const std::optional<std::size_t>& countLine,
                 const std::string& countKey, std::size_t entries, const std::optional<std::size_t>& section,
                 const std::string& name, std::vector<IniLine>& added, const std::vector<std::string>& broughtIn) {
    const std::string count = std::to_string(entries);
    if (countLine) {
      const LineReading& r = scan.reading(*countLine);
      std::uint32_t now = 0;
      if (config::readsAsNumber(r.value, now) && now == entries) return;
      edits.replace(*countLine, withValue(scan.lines()[*countLine].text, r, count));
      step(scan.lines()[*countLine].number, entryText(scan, *countLine) + " is now " + count + bringing(broughtIn));
      return;
    }
    if (entries == 0) return;
    if (!section) {
      // A section made for entries moved there: its count is no news.
      added.push_back(newLine(countKey + "=" + count, 0));
      return;
    }
    const std::size_t at = scan.lines()[*scan.sections()[*section].header].number;
    added.push_back(newLine(countKey + "=" + count, at));
    step(at, "added " + countKey + "=" + count + " to " + name + bringing(broughtIn));
  }

  void mendAliases(const IniScan& scan, const FileTables& tables, LineEdits& edits) {
    if (!tables.aliasSection) return;
    const config::KnownSection& known = *vocabulary_.aliasList();
    const std::vector<IniLine>& lines = scan.lines();
    std::uint32_t k = 0;
    const std::uint32_t read = countRead(scan, tables.aliasCountLine);
    std::vector<std::string> broughtIn;  // entries kept that the old count left out
    for (const AliasLine& entry : tables.aliases) {
      const std::size_t number = lines[entry.line].number;
      const std::string what = "removed " + entryText(scan, entry.line);
      switch (entry.fate) {
        case Fate::NoName:
          step(number, what + ": no alias or no resource name");
          edits.drop(entry.line);
          continue;
        case Fate::Invalid:
          step(number, what + ": not a valid resource name");
          edits.drop(entry.line);
          continue;
        case Fate::Repeat:
          step(number,
               what + ": the same as at line " + std::to_string(lines[tables.aliases[entry.repeats].line].number));
          edits.drop(entry.line);
          continue;
        default:
          break;
      }
      std::string text = lines[entry.line].text;
      const LineReading& r = scan.reading(entry.line);
      if (entry.fate == Fate::Rewrite) {
        const std::string read = config::aliasEntryOf(entry.parts.alias, entry.parts.rsrcName);
        text = withValue(text, r, read);
        step(number, entryText(scan, entry.line) + " is now " + read +
                         (entry.plain ? ", the form the library reads (it read no alias of it before)"
                                      : ", as the library reads it"));
      }
      if (entry.index != k) {
        // The value lies after the key, so a value rewritten above leaves
        // the key where it was.
        const std::string key = indexedKey(r, k);
        text = withKey(text, r, key);
        step(number, std::string(r.name) + " is now " + key);
      }
      if (text != lines[entry.line].text) edits.replace(entry.line, text);
      if (entry.index >= read) broughtIn.push_back(entryText(scan, entry.line));
      ++k;
    }
    const std::string countKey = Vocabulary::keyOf(known, config::KeyRole::Count)->name;
    std::vector<IniLine> added;
    mendCount(scan, edits, tables.aliasCountLine, countKey, k, tables.aliasSection, "[" + std::string(known.name) + "]",
              added, broughtIn);
    for (IniLine& line : added) edits.insertAfter(lastEntry(scan, *tables.aliasSection), std::move(line));
  }

  const Vocabulary vocabulary_;
  IniText text_;
  LineEnd lineEnd_;
  std::vector<RepairStep> steps_;
};

}  // namespace

Repaired repairText(std::string_view bytes) { return Repairer(bytes).run(); }

}  // namespace admin
