// SPDX-License-Identifier: MIT
// The in-memory INI document.
//
// A document is the file's text plus a list of sections in file order, each
// a list of lines. A line is an entry (key, value) or verbatim text: blank
// lines, comments, and anything the parser does not understand, which is
// kept and written back so that a hand-edited file never loses a line.
// Lines refer to their text by offset into one pool that starts out as the
// file's bytes, so an untouched line is written back exactly as it was read
// and a line costs 12 bytes beside its text. An entry's key and value are
// split from its text when asked for. Changed and new entries get their
// text in one canonical form ("key=value").
//
// Names match regardless of ASCII case and keep the spelling first seen. Of
// several sections or keys of one name in a hand-edited file, the first is
// the live one; the others are kept on save. The store never makes a
// duplicate.
//
// Where it is done: document.cpp finds, writes and removes entries and
// sections and keeps the text pool; document_text.cpp parses and renders;
// entry_text.cpp reads and composes an entry's text; section_blocks.cpp
// keeps sections as blocks of text and writes them whole; transaction.cpp
// undoes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inistore/blanks.h"
#include "inistore/content_print.h"
#include "inistore/decimal.h"
#include "inistore/line_break.h"
#include "inistore/name_index.h"

namespace inistore {

// A new body for one section, composed entry by entry for
// Document::updateSection: each entry as Document::appendEntry writes it,
// followed by the document's line end, no key twice. A body made for a
// section that the document holds as one block is only compared with that
// block while it agrees with it, so that a section written back as it was
// read is never copied; from its first differing entry on, and from the
// start for any other section, it is a text of its own.
class SectionBody {
 public:
  SectionBody() = default;
  // Adds an entry. `room()` gives the size of the whole body; it is asked
  // once, when the body begins a text of its own, so that the text is made
  // with room for all of it at once. Throws std::bad_alloc.
  template <class Room>
  void entry(std::string_view key, std::string_view value, Room room) {
    if (!owned_) {
      if (comparing_ && matchEntry(key, value)) return;
      own(room());
    }
    appendEntry(key, value);
  }
  void entry(std::string_view key, std::string_view value) {
    entry(key, value, [] { return std::size_t{0}; });
  }
  // For a writer that compares its entries' lines with the block piece by
  // piece, before it makes their keys and values: while every entry so far
  // was the block's, the block's text after them; otherwise nothing.
  std::optional<std::string_view> unmatched() const {
    if (owned_ || !comparing_) return std::nullopt;
    return block_.substr(matched_);
  }
  // The next `size` bytes of unmatched() are exactly the line (with its
  // line end) that entry() would add for the next entry: it is passed over
  // as entry() passes over a line it matches.
  void passOver(std::size_t size) { matched_ += size; }

 private:
  friend class Document;
  SectionBody(std::string_view eol, std::optional<std::string_view> block)
      : eol_(eol), block_(block.value_or(std::string_view())), comparing_(block.has_value()) {}
  // Whether the block holds the entry next: then it is passed over.
  bool matchEntry(std::string_view key, std::string_view value);
  // Begins the text of its own with what the block agreed on.
  void own(std::size_t room);
  void appendEntry(std::string_view key, std::string_view value);

  std::string_view eol_;
  std::string_view block_;   // the section's block when the body was begun
  bool comparing_ = false;   // every entry so far is the block's
  bool owned_ = false;       // the body is text_
  std::size_t matched_ = 0;  // bytes of the block that the entries so far are
  std::string text_;
};

class Document {
 public:
  Document();
  // Replaces the contents with those of `text`. Never fails on content.
  void parse(std::string text);
  // The same as an edit of what was parsed: parsed() goes on telling the
  // text that parse() was last given, so that a save still knows whether
  // the file holds what was loaded. Not within a transaction.
  void replaceText(std::string text);
  // Receives the text of a save piece by piece; false stops the render.
  using Sink = std::function<bool(std::string_view)>;
  // The text that a save writes, handed to `sink` in pieces of a few
  // hundred kilobytes. Returns false when the sink refused a piece.
  bool renderTo(const Sink& sink) const;
  // The same text, whole.
  std::string render() const;

  // What parse() was last given, for telling whether a file still holds
  // it: its text while the document holds those bytes unchanged, and
  // otherwise their fingerprint, taken just before the first change that
  // overwrote them. A document never parsed holds the empty text.
  struct Parsed {
    std::optional<std::string_view> text;
    ContentPrint print;  // when there is no text
  };
  Parsed parsed() const;

  // The live value of a key; the view is valid until the next change.
  std::optional<std::string_view> find(std::string_view section, std::string_view key) const;
  // The live value of a key as an unsigned 32-bit number (decimal.h); none
  // when the key is absent or holds anything else.
  std::optional<std::uint32_t> findUnsigned(std::string_view section, std::string_view key) const;
  // Whether a section of that name is in the document.
  bool hasSection(std::string_view section) const { return findSection(section).has_value(); }
  // At most how many entries the live section of that name holds (0 when
  // there is none): a bound that costs no reading, for a reader that must
  // not believe a count the lines cannot hold.
  std::size_t entriesAtMost(std::string_view section) const;
  // Creates the section and key as needed, replaces an existing value; a
  // line that holds the value already is left as it is.
  // Refuses (false, nothing changed) to create a section or key whose name
  // is not a valid name; names already in the document are taken as they
  // stand, since their lines are in the file already, but for a value that
  // would make the line of a key beginning with '[' read as a header (one
  // holding ']'), which is refused too.
  // CR, LF and NUL in the value are each stored as a blank, so no value can
  // add a line to the file.
  bool write(std::string_view section, std::string_view key, std::string_view value);
  // The same, with the number in decimal.
  bool writeUnsigned(std::string_view section, std::string_view key, std::uint32_t value);
  // Removes every section of that name with all its lines; with
  // `keepLive`, every one but the live one.
  void removeSection(std::string_view section, bool keepLive = false);

  // Calls f(section, key, value) for every live entry, in file order.
  template <class F>
  void forEachEntry(F&& f) const;

  // Calls f(key, value) for every entry of the live section `section`, in
  // file order, duplicates of a key included (the first is the live one),
  // until f returns false. One pass over the section's lines, which makes
  // no index: the way to decode a whole section at once.
  template <class F>
  void scanEntries(std::string_view section, F&& f) const;
  // The same with a forecast: `expect()` gives the key the next line most
  // likely holds, as the file spells it, in two pieces (a prefix and a
  // number, say), and a line that begins with exactly those and then '='
  // is taken without the general reading of its key; f(key, value,
  // expected) says which way it went. The key must be a valid name
  // (isValidName), or empty for none: then an entry reads the same either
  // way.
  struct KeyPieces {
    std::string_view head;
    std::string_view tail;
  };
  template <class Expect, class F>
  void scanEntries(std::string_view section, Expect&& expect, F&& f) const;

  // Makes the live section of that name hold exactly the entries of `body`
  // (made by bodyFor for this section, which has not changed since),
  // keeping the file's own lines: an entry whose value does not change
  // keeps its line byte for byte, a changed value is rewritten in its line
  // with the key as the file spells it, entries of keys that `body` does
  // not hold go, new keys join after the last entry in the order of
  // `body`, and comments and blank lines stay where they are. Every other
  // section of that name goes. A section that is not there is added at the
  // end, as addSectionText adds it. A section that holds the body already
  // is left as it is. False, with nothing changed, for a name
  // addSectionText refuses.
  bool updateSection(std::string_view section, SectionBody&& body);
  // An empty body to compose for the section of that name. Entries are
  // added to it before the document changes.
  SectionBody bodyFor(std::string_view section) const;
  // Adds a section at the end whose body is `body`, kept as one block of
  // text and written out as it is, until something looks inside it. The
  // body is lines of "key=value" text as appendEntry() makes them, each
  // ended by lineEnd(), with no key twice. Refuses (false, nothing changed)
  // a name that is not valid or that a section of the document has.
  bool addSectionText(std::string_view section, std::string body);
  // The line end that new lines get: the first one the file has, else the
  // system's own.
  std::string_view lineEnd() const;
  // Appends the canonical text of one entry, "key=value", as a write makes
  // it: CR, LF and NUL in the value as blanks, double quotes around a value
  // that would not read back as itself. No line end.
  static void appendEntry(std::string& out, std::string_view key, std::string_view value);
  // The length of what appendEntry appends for a key of `keyLength`
  // characters, without making it.
  static std::size_t entrySize(std::size_t keyLength, std::string_view value);

  // A transaction groups changes so that they happen all or not at all.
  // Between begin() and commit() every change is noted in an undo log;
  // rollback() gives the document back exactly as it was at begin(), and
  // cannot fail. Changes inside a section made in the same transaction are
  // not noted one by one: undoing the section undoes them. Only one
  // transaction is open at a time; parse() is not part of one.
  void begin();
  void commit() noexcept;
  void rollback() noexcept;
  // Whether the open transaction has changed anything so far.
  bool changedInTransaction() const noexcept { return !tx_.log.empty(); }

  // Section and key names that cannot change the file's structure: not
  // empty, no '=', '[', ']', CR, LF or NUL, not beginning with ';' or '#',
  // no blank at either end.
  static bool isValidName(std::string_view name);

 private:
  struct Span {
    std::uint32_t pos = 0;
    std::uint32_t len = 0;
  };
  enum class Eol : std::uint8_t { None, Lf, CrLf, Cr };
  static std::string_view eolText(Eol eol);
  struct Line {
    Span text;  // without its line end; for a changed entry, its canonical text
    Eol eol = Eol::None;
    bool isEntry = false;
    bool live = false;  // the first entry of its key, the one the index gives
  };
  // An entry's parts: the key without blanks, the value without blanks and
  // outer double quotes.
  struct Entry {
    std::string_view key;
    std::string_view value;
  };
  // The parts of a line that is an entry (isEntry).
  static Entry splitEntry(std::string_view text) { return entryOfText(text).value_or(Entry{}); }
  // The key alone, as splitEntry gives it.
  static std::string_view keyOfText(std::string_view text);
  struct Section {
    Span name;
    Line header;                // text and line end of the "[name]" line
    bool isNew = false;         // made by write(): header rendered anew
    std::vector<Line> lines;    // the body: entries and the text among them
    std::vector<Line> trailer;  // blank and comment lines closing the section
    // The body as one block of text, in place of lines until a write looks
    // inside: then it is split into lines. Either the section's text in the
    // pool, as parsed, or a text of its own (made by addSectionText or
    // updateSection: entries, each key once, then perhaps the blank and
    // comment lines that close the section).
    bool blocked = false;
    bool blockInPool = false;
    std::string block;
    Span blockSpan;
    // First entry of each key, by index in lines, made on the first keyed
    // lookup; the lines' live flags are set with it. A cache of the lines,
    // so const lookups may make it.
    mutable bool indexed = false;
    mutable NameIndex keys;
    std::uint32_t madeIn = 0;  // the transaction that made it, 0 for none
  };

  // One change of the open transaction, with what undoes it.
  struct Undo {
    enum class Kind : std::uint8_t { LineChanged, LineAdded, SectionAdded, SectionsRemoved, SectionReplaced };
    Kind kind = Kind::LineChanged;
    std::uint32_t section = 0;  // its index in sections_ when changed
    std::uint32_t line = 0;     // the line's index; for SectionsRemoved, how many went; for
                                // SectionReplaced, where the old one waits in `removed`
    Line old;                   // LineChanged: the line as it was
  };
  struct RemovedSection {
    std::uint32_t at = 0;  // its index in sections_ before the removal
    Section section;
  };
  struct TransactionState {
    bool open = false;
    std::uint32_t serial = 0;
    std::size_t poolSize = 0;
    std::size_t garbage = 0;
    std::size_t splitBytes = 0;  // pool bytes that blocks split in it moved there
    std::vector<Undo> log;
    std::vector<RemovedSection> removed;
  };
  // Whether changes to `section` go into the undo log.
  bool undoable(const Section& section) const { return tx_.open && section.madeIn != tx_.serial; }
  // Room for `entries` more log entries, so that noting a change done
  // cannot fail.
  void reserveUndo(std::size_t entries);
  void note(const Undo& undo) noexcept { tx_.log.push_back(undo); }  // within reserveUndo's room

  std::string_view view(Span s) const { return std::string_view(pool_).substr(s.pos, s.len); }
  std::string_view keyOf(const Line& line) const { return keyOfText(view(line.text)); }
  // Whether the pool can take `bytes` more within its 32-bit offsets (it
  // throws std::bad_alloc when not); room made for them; then text placed
  // in that room, which cannot fail.
  void checkRoom(std::size_t bytes) const;
  void reserveRoom(std::size_t bytes);
  Span placeText(std::string_view text) noexcept;
  Span append(std::string_view text);
  // The canonical text of key=value is composed aside (composeEntry), room
  // is made for it in the pool, and then it is placed, which cannot fail.
  void composeEntry(std::string_view key, std::string_view value);
  // `inPlace`: the old text's bytes may be overwritten.
  void placeEntry(Line& line, bool inPlace) noexcept;
  // Puts `merged` in section s's place, with its undo where a rollback
  // needs one; the old text's `dropped` pool bytes become garbage.
  void swapInSection(std::uint32_t s, Section&& merged, std::size_t dropped);
  // The live section of that name.
  std::optional<std::uint32_t> findSection(std::string_view name) const;
  // The same through the index, or read in order while there is none.
  std::uint32_t lookUpSection(std::string_view name) const;
  // Makes the section's key index and live flags, once.
  void ensureIndexed(const Section& section) const;
  // Turns a block into lines, its text moved to the pool.
  void splitBlock(Section& section);
  // The first entry of `key` in a block, found by reading it.
  static std::optional<std::string_view> findInBlock(std::string_view block, std::string_view key);
  std::string_view blockOf(const Section& section) const {
    return section.blockInPool ? view(section.blockSpan) : std::string_view(section.block);
  }
  // The entry a line of a block holds, if it holds one: not a comment, and
  // a key before a '='. A block of the pool also holds comments and blank
  // lines.
  static std::optional<Entry> entryOfText(std::string_view text);
  // The value of an entry from the text after its '=': without blanks and
  // outer double quotes.
  static std::string_view valueOfText(std::string_view rest);
  // Calls f(content) for each line of a block, its line end cut off, until
  // f returns false.
  template <class F>
  static void forEachBlockLine(std::string_view block, F&& f);
  // Where the line that starts at `pos` ends, what ends it, and where the
  // next one starts. A line ends at LF, CR LF or a lone CR.
  struct LineBreak {
    std::size_t end;
    std::size_t next;
    Eol eol;
  };
  static LineBreak nextLine(const char* text, std::size_t pos, std::size_t size) {
    const std::size_t at = findLineBreak(text, pos, size);
    if (at == size) return {size, size, Eol::None};
    if (text[at] == '\n') return {at, at + 1, Eol::Lf};
    if (at + 1 < size && text[at + 1] == '\n') return {at, at + 2, Eol::CrLf};
    return {at, at + 1, Eol::Cr};
  }
  // The live entry of `key`, whose hash (FoldedNames::hash) is `hash`, in
  // an indexed section.
  std::optional<std::uint32_t> findKey(const Section& section, std::string_view key, std::uint32_t hash) const;
  std::optional<std::uint32_t> findKey(const Section& section, std::string_view key) const {
    return findKey(section, key, FoldedNames::hash(key));
  }
  std::uint32_t addSection(std::string_view name);
  void indexSections();
  void compactIfDue();
  static bool isHeaderText(std::string_view content);
  // Whether only blank and comment lines follow the first `size` bytes of
  // a block: then a body of those bytes is what the block holds.
  static bool onlyTrailerAfter(std::string_view block, std::size_t size);
  // The text of the live section of that name while it is still one block.
  std::optional<std::string_view> blockText(std::string_view section) const;
  // updateSection with a body that is a text of its own.
  bool updateSectionText(std::string_view section, std::string body);
  // The same for section `s`, when it is one block whose entries are the
  // body's keys in the body's order: then what the merge gives is the body
  // itself with the block's closing lines, which becomes the section's
  // block. False, with nothing changed, when the merge must look closer.
  bool replaceInOrder(std::uint32_t s, std::string& body);
  friend class SectionBody;
  // The length of the line that appendEntry(key, value) followed by `eol`
  // makes, when `text` begins with exactly that line; 0 when it does not
  // (a line is never empty: it holds the '=' at least). A plain number, not
  // an optional, so that the answer comes back in a register.
  static std::size_t entryLineAt(std::string_view text, std::string_view key, std::string_view value,
                                 std::string_view eol);
  std::size_t bytesOf(const Section& section) const;
  void compact();

  // Keeps the fingerprint of the parsed text before its bytes change.
  void keepParsedPrint() noexcept;

  std::string pool_;
  std::size_t parsedSize_ = 0;  // the pool's first bytes are what parse() was given ...
  bool parsedIntact_ = true;    // ... while this holds; else parsedPrint_ tells them
  ContentPrint parsedPrint_;
  std::size_t garbage_ = 0;        // pool bytes that no line refers to any more
  std::string scratch_;            // where composeEntry builds a text, kept to save allocations
  std::vector<Section> sections_;  // sections_[0] holds what precedes the first header
  // A configuration has a dozen sections or so: up to kReadSections of
  // them are found by reading their names in order, which finds the first
  // of equal names as the index does and costs less than hashing them on
  // every open. Past that the index is built, and kept until the next parse.
  static constexpr std::size_t kReadSections = 16;
  NameIndex sectionIndex_;
  mutable std::uint32_t lastSection_ = 0;  // the section found last, checked first
  bool bom_ = false;
  Eol defaultEol_ = Eol::Lf;
  TransactionState tx_;
};

// Runs a transaction on a document for the lifetime of the object: what is
// not committed is rolled back.
class Transaction {
 public:
  explicit Transaction(Document& doc) : doc_(doc) { doc_.begin(); }
  ~Transaction() {
    if (!done_) doc_.rollback();
  }
  void commit() noexcept {
    doc_.commit();
    done_ = true;
  }
  void rollback() noexcept {
    doc_.rollback();
    done_ = true;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Document& doc_;
  bool done_ = false;
};

// Read for every line of a section that is decoded whole, so it is in
// line, and the blanks are skipped by position rather than by trimming
// views again and again.
inline std::optional<Document::Entry> Document::entryOfText(std::string_view text) {
  const char* const p = text.data();
  std::size_t begin = 0;
  const std::size_t end = text.size();
  while (begin < end && isBlank(p[begin])) ++begin;
  if (begin == end || p[begin] == ';' || p[begin] == '#') return std::nullopt;
  // Keys are short: a search a word at a time finds the '=' sooner than a
  // library call.
  const std::size_t equals = findInLine(p, begin, end, '=');
  if (equals == end) return std::nullopt;
  std::size_t keyEnd = equals;
  while (keyEnd > begin && isBlank(p[keyEnd - 1])) --keyEnd;
  if (keyEnd == begin) return std::nullopt;
  return Entry{std::string_view(p + begin, keyEnd - begin),
               valueOfText(std::string_view(p + equals + 1, end - equals - 1))};
}

inline std::string_view Document::valueOfText(std::string_view rest) {
  std::string_view value = trim(rest);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

template <class F>
void Document::forEachBlockLine(std::string_view block, F&& f) {
  for (std::size_t pos = 0; pos < block.size();) {
    const LineBreak line = nextLine(block.data(), pos, block.size());
    if (!f(block.substr(pos, line.end - pos))) return;
    pos = line.next;
  }
}

template <class F>
void Document::scanEntries(std::string_view name, F&& f) const {
  // No forecast: every line is read the general way.
  scanEntries(
      name, [] { return KeyPieces{}; },
      [&f](std::string_view key, std::string_view value, bool) { return f(key, value); });
}

template <class Expect, class F>
void Document::scanEntries(std::string_view name, Expect&& expect, F&& f) const {
  // A valid name has no blank at either end and begins no comment, so a
  // line that begins with it and '=' is its entry.
  const auto take = [&](std::string_view text) {
    const KeyPieces key = expect();
    const std::size_t h = key.head.size();
    const std::size_t n = h + key.tail.size();
    if (n != 0 && text.size() > n && text[n] == '=' && sameBytes(text.data(), key.head.data(), h) &&
        sameBytes(text.data() + h, key.tail.data(), n - h)) {
      return f(text.substr(0, n), valueOfText(text.substr(n + 1)), true);
    }
    const std::optional<Entry> entry = entryOfText(text);
    return !entry || f(entry->key, entry->value, false);
  };
  const std::optional<std::uint32_t> s = findSection(name);
  if (!s) return;
  const Section& section = sections_[*s];
  if (section.blocked) {
    forEachBlockLine(blockOf(section), take);
    return;
  }
  for (const Line& line : section.lines) {
    if (line.isEntry && !take(view(line.text))) return;
  }
}

template <class F>
void Document::forEachEntry(F&& f) const {
  for (std::uint32_t s = 1; s < sections_.size(); ++s) {
    const Section& section = sections_[s];
    if (findSection(view(section.name)) != s) continue;
    if (section.blocked) {
      // The first entry of a key is the live one.
      NameIndex seen;
      std::vector<std::string_view> keys;
      forEachBlockLine(blockOf(section), [&](std::string_view text) {
        const std::optional<Entry> entry = entryOfText(text);
        if (!entry) return true;
        keys.push_back(entry->key);
        const auto keyAt = [&](std::uint32_t k) { return keys[k]; };
        if (seen.insertIfAbsent(entry->key, static_cast<std::uint32_t>(keys.size() - 1), keyAt) == NameIndex::npos) {
          f(view(section.name), entry->key, entry->value);
        } else {
          keys.pop_back();
        }
        return true;
      });
      continue;
    }
    ensureIndexed(section);
    for (std::uint32_t i = 0; i < section.lines.size(); ++i) {
      const Line& line = section.lines[i];
      if (!line.isEntry || !line.live) continue;
      const Entry entry = splitEntry(view(line.text));
      f(view(section.name), entry.key, entry.value);
    }
  }
}

}  // namespace inistore
