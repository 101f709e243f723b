// SPDX-License-Identifier: MIT
// Whether a run of bytes, given in pieces, is exactly what a document was
// parsed from (Document::parsed): compared with its text while the document
// holds it, and otherwise hashed and compared with its fingerprint.
#pragma once

#include <cstddef>
#include <string_view>

#include "inistore/content_print.h"
#include "inistore/document.h"

namespace inistore {

class ParsedMatch {
 public:
  // The document must not change while the match is in use: the text is
  // a view into it.
  explicit ParsedMatch(const Document::Parsed& parsed) : parsed_(parsed) {}
  // Takes the next piece. False once the pieces so far are known to differ,
  // which with only a fingerprint is not known before the end.
  bool add(std::string_view piece);
  // Whether all the pieces together are those bytes.
  bool same() const;

 private:
  Document::Parsed parsed_;
  std::size_t at_ = 0;
  bool differs_ = false;
  ContentHasher hasher_;
};

}  // namespace inistore
