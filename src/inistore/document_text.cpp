// SPDX-License-Identifier: MIT
// The document made from a file's text, and the text that a save writes.
#include <algorithm>
#include <cstring>
#include <new>

#include "inistore/blanks.h"
#include "inistore/document.h"
#include "inistore/line_break.h"

namespace inistore {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::string_view Document::eolText(Eol eol) {
  static constexpr std::string_view kEolText[] = {"", "\n", "\r\n", "\r"};
  return kEolText[static_cast<int>(eol)];
}

std::string_view Document::lineEnd() const { return eolText(defaultEol_); }

// A line, without its outer blanks, that starts a section: "[name]".
bool Document::isHeaderText(std::string_view content) {
  return !content.empty() && content.front() == '[' && content.find(']') != std::string_view::npos;
}

void Document::parse(std::string text) {
  if (text.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
  pool_ = std::move(text);
  parsedSize_ = pool_.size();
  parsedIntact_ = true;
  garbage_ = 0;
  sections_.clear();
  sections_.reserve(kReadSections);  // room for a configuration's sections at once
  sections_.emplace_back();
  sectionIndex_.clear();
  lastSection_ = 0;
  std::size_t pos = 0;
  bom_ = pool_.compare(0, kBom.size(), kBom) == 0;
  if (bom_) pos = kBom.size();
  // Only the headers are found: each section's body stays its text in the
  // pool, split into lines only when something looks inside by key.
  const char* base = pool_.data();
  const std::size_t size = pool_.size();
  const LineBreak firstLine = nextLine(base, pos, size);
  if (firstLine.eol != Eol::None) defaultEol_ = firstLine.eol;
  std::size_t bodyStart = pos;
  const auto closeBody = [&](std::size_t end) {
    Section& sec = sections_.back();
    sec.blocked = true;
    sec.blockInPool = true;
    sec.blockSpan = Span{static_cast<std::uint32_t>(bodyStart), static_cast<std::uint32_t>(end - bodyStart)};
  };
  // A header is a line whose first character but blanks is '[', and '[' is
  // rare elsewhere: the text is searched for it rather than read line by
  // line.
  const std::size_t textStart = pos;
  while (pos < size) {
    const char* found = findByte(base + pos, size - pos, '[');
    if (found == nullptr) break;
    const auto bracket = static_cast<std::size_t>(found - base);
    std::size_t start = bracket;
    while (start > textStart && isBlank(base[start - 1])) --start;
    if (start > textStart && base[start - 1] != '\n' && base[start - 1] != '\r') {
      pos = bracket + 1;  // inside a line
      continue;
    }
    const LineBreak line = nextLine(base, start, size);
    const std::string_view content = trim(std::string_view(base + start, line.end - start));
    if (isHeaderText(content)) {
      closeBody(start);
      const std::string_view name = trim(content.substr(1, content.find(']') - 1));
      Section sec;
      sec.name = Span{static_cast<std::uint32_t>(name.data() - base), static_cast<std::uint32_t>(name.size())};
      sec.header.text = Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(line.end - start)};
      sec.header.eol = line.eol;
      sections_.push_back(std::move(sec));
      bodyStart = line.next;
    }
    pos = line.next;
  }
  closeBody(size);
  indexSections();
}

namespace {

// Whether the last line of a block is blank, as a new section after it
// needs to know.
bool lastLineIsBlank(std::string_view block) {
  std::size_t end = block.size();
  if (end >= 2 && block[end - 2] == '\r' && block[end - 1] == '\n') {
    end -= 2;
  } else if (end >= 1 && (block[end - 1] == '\n' || block[end - 1] == '\r')) {
    end -= 1;
  }
  std::size_t start = end;
  while (start > 0 && block[start - 1] != '\n' && block[start - 1] != '\r') --start;
  return trim(block.substr(start, end - start)).empty();
}

// Collects small pieces and hands them on in pieces of about `chunk` bytes.
class ChunkedOutput {
 public:
  ChunkedOutput(const Document::Sink& sink, std::size_t chunk) : sink_(sink), chunk_(chunk) {
    buffer_.reserve(chunk_ + 4096);
  }
  void append(std::string_view text) {
    if (text.size() >= chunk_) {
      // A large piece (a block) goes out as it is, without a copy.
      flush();
      if (ok_) ok_ = sink_(text);
      return;
    }
    buffer_.append(text);
    if (buffer_.size() >= chunk_) flush();
  }
  void push(char c) { buffer_.push_back(c); }
  bool finish() {
    flush();
    return ok_;
  }

 private:
  void flush() {
    if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_);
    buffer_.clear();
  }
  const Document::Sink& sink_;
  std::size_t chunk_;
  std::string buffer_;
  bool ok_ = true;
};

}  // namespace

std::string Document::render() const {
  std::string text;
  text.reserve(pool_.size() + 64);
  renderTo([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

bool Document::renderTo(const Sink& sink) const {
  // A small text in one piece: a copy that stays in the cache costs less
  // than a write for each block. A larger one in pieces of a sixteenth of
  // it, from 16 KB to 256 KB, a block that large going out as it stands:
  // few writes, and a buffer small beside the text.
  constexpr std::size_t kOnePiece = 96 * 1024;
  ChunkedOutput out(
      sink, pool_.size() < kOnePiece ? kOnePiece : std::clamp<std::size_t>(pool_.size() / 16, 16 * 1024, 256 * 1024));
  if (bom_) out.append(kBom);
  bool pendingEol = false;  // the last line written had no line end yet
  bool lastBlank = true;
  const auto endLine = [&](Eol eol) {
    if (eol == Eol::None) {
      pendingEol = true;
    } else {
      out.append(eolText(eol));
    }
  };
  const auto startLine = [&] {
    if (pendingEol) out.append(eolText(defaultEol_));
    pendingEol = false;
  };
  const auto emitLine = [&](const Line& line) {
    startLine();
    out.append(view(line.text));
    lastBlank = !line.isEntry && trim(view(line.text)).empty();
    endLine(line.eol);
  };
  bool written = false;  // any line so far
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (s > 0) {
      if (sec.isNew) {
        // A new section is set off from the text before it by a blank line.
        if (written && !lastBlank) {
          startLine();
          endLine(defaultEol_);
        }
        startLine();
        out.push('[');
        out.append(view(sec.name));
        out.push(']');
        endLine(defaultEol_);
        lastBlank = false;
      } else {
        emitLine(sec.header);
      }
      written = true;
    }
    const std::string_view block = sec.blocked ? blockOf(sec) : std::string_view();
    if (!block.empty()) {
      // A block is whole lines, each with its line end, but for the last
      // line of a file that had none.
      startLine();
      out.append(block);
      pendingEol = block.back() != '\n' && block.back() != '\r';
      lastBlank = lastLineIsBlank(block);
      written = true;
    }
    for (const Line& line : sec.lines) emitLine(line);
    for (const Line& line : sec.trailer) emitLine(line);
    written = written || !sec.lines.empty() || !sec.trailer.empty();
  }
  return out.finish();
}

}  // namespace inistore
