// SPDX-License-Identifier: MIT
#include "admin/lint.h"

#include <algorithm>
#include <map>
#include <set>

#include "admin/file_tables.h"
#include "admin/json_text.h"
#include "admin/serial_words.h"
#include "admin/views.h"
#include "iniconf.h"

namespace admin {
namespace {

// Why a stored text does not read as a number.
std::string notNumberReason(std::string_view text) {
  if (text.empty()) return "no value";
  if (text.front() == '+' || text.front() == '-') return "a sign";
  // Tested before the digits are counted, or "0x1F" would be told as text after the digit 0.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return "hexadecimal";
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Callers ask only after readsAsNumber has refused the text, so digits alone are put down to
  // their size.
  if (digits == text.size()) return "larger than 4294967295";
  if (digits > 0) return "text after the digits";
  return "not a number";
}

std::string entries(std::size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

// Compares pointers to members, so a key's serialField tells which setting's rules apply. Other
// fields give none, and checkKey then leaves the value's range alone.
std::optional<SerialSetting> serialSettingOf(std::uint32_t CfgAsrlAttrs::*field) {
  if (field == &CfgAsrlAttrs::baudRate) return SerialSetting::BaudRate;
  if (field == &CfgAsrlAttrs::dataBits) return SerialSetting::DataBits;
  if (field == &CfgAsrlAttrs::parity) return SerialSetting::Parity;
  if (field == &CfgAsrlAttrs::stopBits) return SerialSetting::StopBits;
  if (field == &CfgAsrlAttrs::flowCtrl) return SerialSetting::FlowControl;
  return std::nullopt;
}

// Checks one file's text and gathers what it finds. The constructor splits, scans and reads the
// tables; run then goes from bytes to lines, sections, tables and aliases, each check reading
// those members and adding to found_. The table and alias checks word the fate that readTables
// gave each entry rather than judge the entry again.
class Linter {
 public:
  // The initialisers run in the order the members are declared: scan_ keeps a pointer to
  // text_.lines, and tables_ is read from scan_ and vocabulary_. Copying or moving a Linter would
  // leave scan_ pointing at the lines of the old object.
  explicit Linter(std::string_view bytes)
      : text_(splitLines(bytes)), scan_(text_.lines), tables_(readTables(scan_, vocabulary_)) {}

  std::vector<Finding> run() {
    checkBytes();
    checkLines();
    // Starts at 1 because checkSection needs a header line, which section 0 lacks; checkLines
    // tells of the entries there.
    for (std::size_t s = 1; s < scan_.sections().size(); ++s) checkSection(s);
    for (std::size_t t = 0; t < tables_.tables.size(); ++t) checkTable(t);
    checkAliases();
    // Stable, so that findings on the same line stay in the order of the checks above.
    std::stable_sort(found_.begin(), found_.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
    // Moves the findings out of the object, so run is meant to be called once.
    return std::move(found_);
  }

 private:
  void add(std::size_t line, Severity severity, const char* kind, std::string message) {
    const std::size_t number = line < text_.lines.size() ? text_.lines[line].number : 1;
    found_.push_back(Finding{number, severity, kind, std::move(message)});
  }
  std::size_t numberOf(std::size_t line) const { return text_.lines[line].number; }

  void checkBytes() {
    if (text_.bom) {
      add(0, Severity::Info, "bom",
          "a UTF-8 byte-order mark: the library reads past it, some other readers take it for part of the first "
          "line");
    }
    std::map<LineEnd, std::size_t> ends;
    std::optional<std::size_t> firstOther;
    for (std::size_t i = 0; i < text_.lines.size(); ++i) {
      const LineEnd end = text_.lines[i].end;
      if (end == LineEnd::None) continue;
      // Tested before the end is counted, so it catches the first line whose end differs from
      // those before it. With ends LF, LF, CRLF, LF it is the third line, and the counts read "3
      // LF, 1 CRLF".
      if (!ends.empty() && ends.count(end) == 0 && !firstOther) firstOther = i;
      ++ends[end];
    }
    if (firstOther) {
      static constexpr const char* kNames[] = {"", "LF", "CRLF", "CR"};
      std::string counts;
      for (const auto& [end, n] : ends) {
        counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + kNames[static_cast<int>(end)];
      }
      add(*firstOther, Severity::Info, "line-ends",
          "line ends are mixed (" + counts + "), from this line on; new lines get the first line's");
    }
    for (std::size_t i = 0; i < text_.lines.size(); ++i) {
      // Columns count from 1, so 0 can mean that the line is all UTF-8.
      if (const std::size_t column = firstNonUtf8(text_.lines[i].text)) {
        add(i, Severity::Info, "not-utf8",
            "bytes that are not UTF-8 (from column " + std::to_string(column) + "), kept as they are");
      }
    }
  }

  void checkLines() {
    for (std::size_t i = 0; i < text_.lines.size(); ++i) {
      const LineReading& r = scan_.reading(i);
      if (r.kind == LineKind::Other) {
        add(i, Severity::Warning, "not-understood", "not a section header, an entry or a comment: nothing reads it");
      } else if (r.kind == LineKind::Entry && scan_.sectionOf(i) == 0) {
        add(i, Severity::Warning, "outside-section",
            entryText(scan_, i) + ": an entry before any section: nothing reads it");
      }
    }
  }

  void checkSection(std::size_t s) {
    const IniSection& section = scan_.sections()[s];
    const std::string name(section.name);
    if (section.live != s) {
      add(*section.header, Severity::Error, "duplicate-section",
          "[" + name + "] again (first at line " + std::to_string(numberOf(*scan_.sections()[section.live].header)) +
              "): the library reads only the first, other INI readers the last or both");
      // The entries of a repeated section are not checked against the known keys, since the
      // library does not read them.
      return;
    }
    const config::KnownSection* known = vocabulary_.section(section.name);
    if (known == nullptr) {
      const auto near = vocabulary_.nearestSection(section.name);
      add(*section.header, Severity::Warning, "unknown-section",
          "[" + name + "]" + (near ? ": did you mean " + *near + "?" : " is not a section of this system"));
    }
    // One finding stands for all the entries of a section whose entries nothing reads; repeated
    // keys in it are still told one by one.
    bool unreadTold = false;
    for (std::size_t line = section.begin; line < section.end; ++line) {
      if (scan_.reading(line).kind != LineKind::Entry) continue;
      // Comes before the test for an unknown section, so repeated keys are told there too. A
      // repeat is not checked further, as its value is not the one read.
      if (!scan_.isLiveEntry(line)) {
        add(line, Severity::Error, "duplicate-key",
            std::string(scan_.reading(line).name) + " again (first at line " +
                std::to_string(numberOf(scan_.firstOfKey(line))) +
                "): the library reads the first, most other INI readers the last");
        continue;
      }
      if (known == nullptr) continue;
      if (known->keys.empty()) {
        if (!unreadTold) {
          add(line, Severity::Warning, "unread-entry",
              "nothing reads the entries of [" + name + "], and a rewrite of the list removes the section");
        }
        unreadTold = true;
        continue;
      }
      checkKey(*known, line);
    }
  }

  // Called only for the first entry of a key, in the first section of its name, so what it tells
  // concerns values the library would read.
  void checkKey(const config::KnownSection& known, std::size_t line) {
    const LineReading& r = scan_.reading(line);
    const auto match = Vocabulary::match(known, r.name);
    if (!match) {
      const auto near = Vocabulary::nearestKey(known, r.name);
      add(line, Severity::Warning, "unknown-key",
          std::string(r.name) +
              (near ? ": did you mean " + *near + "?" : " is not a key of [" + std::string(known.name) + "]"));
      // Without a known key there is no rule to hold the value against.
      return;
    }
    const config::KnownKey& key = *match->key;
    if (!key.number || key.role == config::KeyRole::Count) return;  // counts: checked with their entries
    std::uint32_t value = 0;
    // The value is the reading's, with outer quotes already taken off, so quotes alone do not make
    // a number fail here.
    if (!config::readsAsNumber(r.value, value)) {
      add(line, Severity::Warning, "not-a-number",
          entryText(scan_, line) + ": " + notNumberReason(r.value) + ", so the library reads it as absent");
      // With no number read, `value` means nothing to the range checks below.
      return;
    }
    std::optional<std::string> problem;
    if (key.role == config::KeyRole::Board && value > 1) problem = "a board's flag is 1 or 0";
    // Keys without a serial field, or with one serialSettingOf does not know, get no range check
    // here beyond the board's flag.
    if (key.serialField != nullptr) {
      if (const auto setting = serialSettingOf(key.serialField)) problem = serialValueProblem(*setting, value);
    }
    if (problem) add(line, Severity::Warning, "out-of-range", entryText(scan_, line) + ": " + *problem);
  }

  // The count of a table or of the alias list against the entries present,
  // and the gaps in their numbering.
  template <class Entry, class FirstLine>
  void checkNumbering(std::size_t section, const std::optional<std::size_t>& countLine, const char* countKey,
                      const std::vector<Entry>& present, FirstLine firstLine) {
    // The count is held against how many entries there are, not against the highest index. Entries
    // 0, 1 and 3 under a count of 4 give two findings: 3 entries are present, and there is no
    // entry 2 before entry 3.
    const std::size_t n = present.size();
    // The section must have a header, so it is never section 0.
    const std::size_t header = *scan_.sections()[section].header;
    if (!countLine) {
      // With neither a count nor entries nothing is lost, so nothing is told.
      if (n > 0) {
        add(header, Severity::Error, "count",
            std::string("no ") + countKey + ", so the library reads no entries (" + std::to_string(n) + " present)");
      }
    } else {
      std::uint32_t count = 0;
      if (!config::readsAsNumber(scan_.reading(*countLine).value, count)) {
        add(*countLine, Severity::Error, "count",
            entryText(scan_, *countLine) + " is not a number, so the library reads no entries (" + std::to_string(n) +
                " present)");
      } else if (count != n) {
        add(*countLine, Severity::Error, "count",
            entryText(scan_, *countLine) + ", but " +
                (n == 0 ? std::string("no entries are") : entries(n) + (n == 1 ? " is" : " are")) + " present");
      }
    }
    // Takes the entries in ascending order of index, none twice; then an index that is not the
    // expected one is above it, and index - 1 cannot wrap below zero. With entries 0, 1 and 4, the
    // entry 4 meets an expected 2 and the text is "no entries 2 to 3"; a list that starts at 1
    // gives "no entry 0".
    std::uint32_t expected = 0;
    for (const Entry& entry : present) {
      if (entry.index != expected) {
        const std::string missing = entry.index - 1 == expected ? "no entry " + std::to_string(expected)
                                                                : "no entries " + std::to_string(expected) + " to " +
                                                                      std::to_string(entry.index - 1);
        add(firstLine(entry), Severity::Error, "gap",
            missing + " before entry " + std::to_string(entry.index) + ": the numbering has a gap");
      }
      // Goes on from the entry found, so one gap is told once and not again at each later entry.
      expected = entry.index + 1;
    }
  }

  void checkTable(std::size_t t) {
    const FileTable& table = tables_.tables[t];
    // A table whose section the file lacks has no header to hang a finding on, and no entries to
    // check.
    if (!table.section) return;
    const config::KeyRole countRole = config::KeyRole::Count;
    // Relies on the table's known section having a count key, and on each entry having at least
    // one line; a gap is told at the first line of the entry after it.
    checkNumbering(*table.section, table.countLine, Vocabulary::keyOf(*table.known, countRole)->name, table.entries,
                   [](const TableEntry& e) { return e.lines.front(); });
    const std::string here = interfaceName(table.known->tableType);
    for (const TableEntry& entry : table.entries) {
      // An entry made only of other keys has no name line, so its first line stands in for it.
      const std::size_t at = entry.nameLine.value_or(entry.lines.front());
      const std::string index = std::to_string(entry.index);
      switch (entry.fate) {
        case Fate::NoName:
          // Covers both a name key with an empty value, where the line is quoted, and an entry
          // with no name key at all, known only by its index.
          add(at, Severity::Error, "empty-name",
              entry.nameLine ? entryText(scan_, at) + ": an empty name" : "entry " + index + " has no name");
          break;
        case Fate::Invalid:
          add(at, Severity::Error, "invalid-name",
              entryText(scan_, at) + (entry.name.size() > CFG_TEXT_SIZE - 1 ? ": longer than 127 characters"
                                                                            : ": not a valid resource name"));
          break;
        case Fate::NoTable:
          add(at, Severity::Error, "wrong-table",
              entryText(scan_, at) + ": a " + interfaceName(entry.type) +
                  " name, which has no table (an alias entry keeps it)");
          break;
        case Fate::Move:
          add(at, Severity::Error, "wrong-table",
              entryText(scan_, at) + ": a " + interfaceName(entry.type) + " name in the " + here + " table");
          break;
        case Fate::Repeat:
          // `repeats` refers to the entry this one equals, which tables_.at looks up, so it has to
          // be set for this fate.
          add(at, Severity::Error, "duplicate-entry",
              entry.name + " again, the same as at line " +
                  std::to_string(numberOf(tables_.at(entry.repeats).lines.front())));
          break;
        case Fate::Keep:
        case Fate::Rewrite:
          break;
      }
    }
    // Of one resource written twice differently, the list holds both.
    std::map<std::string, std::size_t> firstOfName;
    for (const EntryRef& ref : table.final) {
      const TableEntry& entry = tables_.at(ref);
      // emplace keeps the line of the first entry, so a third one is also told against the first.
      // Names are folded, so two that differ only in case count as one resource. The entries in
      // `final` must have a name line.
      const auto [first, added] = firstOfName.emplace(folded(entry.name), *entry.nameLine);
      if (!added) {
        add(*entry.nameLine, Severity::Warning, "duplicate-name",
            entry.name + " twice in the " + here + " table (first at line " + std::to_string(numberOf(first->second)) +
                "), with other settings");
      }
    }
  }

  void checkAliases() {
    if (!tables_.aliasSection) return;
    // Relies on aliasSection being set only when the vocabulary has an alias list with a count
    // key.
    const config::KnownSection& known = *vocabulary_.aliasList();
    checkNumbering(*tables_.aliasSection, tables_.aliasCountLine,
                   Vocabulary::keyOf(known, config::KeyRole::Count)->name, tables_.aliases,
                   [](const AliasLine& a) { return a.line; });
    // Points into tables_.aliases, which does not change while the loop runs.
    std::map<std::string, const AliasLine*> firstOfAlias;
    for (const AliasLine& entry : tables_.aliases) {
      const std::string key(scan_.reading(entry.line).name);
      const std::string read = "'" + entry.parts.alias + "','" + entry.parts.rsrcName + "'";
      switch (entry.fate) {
        case Fate::NoName:
          // Three cases share this fate: no text at all, text from which no alias was read, and an
          // alias with no resource after it. The order matters, since empty text has no alias
          // either.
          if (entry.text.empty()) {
            add(entry.line, Severity::Error, "alias-entry", key + " is empty");
          } else if (entry.parts.alias.empty()) {
            add(entry.line, Severity::Error, "alias-entry",
                entryText(scan_, entry.line) + " is not 'alias','name': the library reads nothing of it");
          } else {
            add(entry.line, Severity::Error, "alias-entry",
                entryText(scan_, entry.line) + ": the library reads the alias " + entry.parts.alias +
                    " for no resource");
          }
          break;
        case Fate::Invalid:
          add(entry.line, Severity::Error, "invalid-name",
              entryText(scan_, entry.line) + ": " + entry.parts.rsrcName + " is not a valid resource name");
          break;
        case Fate::Repeat:
          add(entry.line, Severity::Error, "duplicate-alias",
              entryText(scan_, entry.line) + " again (first at line " +
                  std::to_string(numberOf(tables_.aliases[entry.repeats].line)) + ")");
          break;
        case Fate::Rewrite:
          // Two kinds of rewrite. Where `plain` is not set, the library already reads the pair and
          // only the writing changes. Where it is set, the pair in `parts` is more than the
          // library gets from the line, so readAliasEntry is asked again to word how much it does
          // get.
          if (!entry.plain) {
            add(entry.line, Severity::Error, "alias-entry",
                entryText(scan_, entry.line) + " is not 'alias','name': the library reads " + read +
                    "; repair rewrites it so");
          } else {
            // The library reads nothing of it, or an alias for no resource.
            add(entry.line, Severity::Error, "alias-entry",
                entryText(scan_, entry.line) + " is not 'alias','name': the library reads " +
                    (config::readAliasEntry(entry.text).alias.empty() ? "nothing of it" : "no resource name in it") +
                    "; repair rewrites it " + read);
          }
          break;
        case Fate::Keep:
        case Fate::Move:
        case Fate::NoTable:
          break;
      }
      // Only entries kept or rewritten go on. An exact repeat has had its finding above and would
      // otherwise be told twice, and the other fates leave no usable pair of alias and resource.
      if (entry.fate != Fate::Keep && entry.fate != Fate::Rewrite) continue;
      // An alias met again here is one given to another resource or settled differently, so the
      // message names both resources. The first line to use the alias stays the one the later ones
      // are told against.
      const auto [first, added] = firstOfAlias.emplace(folded(entry.parts.alias), &entry);
      if (!added) {
        add(entry.line, Severity::Warning, "duplicate-alias",
            "the alias " + entry.parts.alias + " again, for " + entry.parts.rsrcName + " (line " +
                std::to_string(numberOf(first->second->line)) + " gives it to " + first->second->parts.rsrcName + ")");
      }
      const std::uint32_t type = cfgIsValidRsrcName(entry.parts.rsrcName.c_str());
      // The type is asked first: a resource whose type has no table could not be in one, so its
      // absence is no finding.
      if (vocabulary_.tableOf(type) != nullptr && !inATable(entry.parts.rsrcName)) {
        add(entry.line, Severity::Warning, "alias-without-entry",
            "the alias " + entry.parts.alias + " stands for " + entry.parts.rsrcName +
                ", which is in no table: the list shows it as an alias-only entry");
      }
    }
  }

  bool inATable(const std::string& name) {
    // Filled at the first question and then reused, so a file with no alias to look up never pays
    // for it. It draws on the `final` lists, so an entry that is to be moved counts under the
    // table it ends up in.
    if (namesInTables_.empty()) {
      for (const FileTable& table : tables_.tables) {
        for (const EntryRef& ref : table.final) namesInTables_.insert(tables_.at(ref).name);
      }
    }
    return namesInTables_.count(name) != 0;
  }

  // Keep this order of declaration: each of the first four is built before those that depend on
  // it, and scan_ must not outlive text_.
  IniText text_;
  IniScan scan_;
  Vocabulary vocabulary_;
  FileTables tables_;
  std::set<std::string> namesInTables_;  // once mended
  std::vector<Finding> found_;
};

}  // namespace

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Info:
      // The word shown differs from the enumerator's name.
      return "note";
  }
  // Reached only by a value that is none of the enumerators; it gives the function a result on
  // that path too.
  return "";
}

// The Linter lives only for this expression, and the findings are moved out before it goes. The
// bytes need to last no longer than the call, as splitLines copies each line's text.
std::vector<Finding> lintText(std::string_view bytes) { return Linter(bytes).run(); }

}  // namespace admin
