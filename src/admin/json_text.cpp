// SPDX-License-Identifier: MIT
#include "admin/json_text.h"

#include <cstdint>

namespace admin {
namespace {

// The code point that starts at text[at], and its length; none when the
// bytes there are not UTF-8.
struct Decoded {
  std::uint32_t point;
  std::size_t length;
};
// `at` must lie inside the text, as the lead byte is read before any length is checked.
std::optional<Decoded> decodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  // The forms by their lead byte: length, bits of the lead, and the least
  // code point, below which the form is overlong.
  struct Form {
    unsigned char first, last;
    std::size_t length;
    unsigned char bits;
    std::uint32_t least;
  };
  static constexpr Form kForms[] = {
      {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
  const Form* form = nullptr;
  for (const Form& f : kForms) {
    if (lead >= f.first && lead <= f.last) form = &f;
  }
  // Continuation bytes, 0xC0, 0xC1 and bytes from 0xF5 up start no form.
  if (form == nullptr) return std::nullopt;
  const std::size_t length = form->length;
  const std::uint32_t least = form->least;
  std::uint32_t point = lead & form->bits;
  // Checked before the loop reads on, so a sequence cut short by the end of the text is refused
  // and nothing past it is read.
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return std::nullopt;
    // Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    point = (point << 6) | (byte(i) & 0x3Fu);
  }
  // The lead byte alone does not rule these out: E0 80 80 has the right shape but gives 0, below
  // the least of 0x800.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
  return Decoded{point, length};
}

}  // namespace

std::size_t firstNonUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto decoded = decodeAt(bytes, at);
    // The column is that of the sequence's lead byte, even when a later byte of it is the wrong
    // one.
    if (!decoded) return at + 1;
    at += decoded->length;
  }
  return 0;
}

bool isUtf8(std::string_view bytes) { return firstNonUtf8(bytes) == 0; }

Json textJson(std::string_view bytes) {
  if (isUtf8(bytes)) return Json(std::string(bytes));
  std::string latin1;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      latin1.push_back(c);
    } else {
      // A byte from 0x80 up becomes the two-byte form of the same number: E9 is written C3 A9,
      // which bytesOf turns back into E9.
      latin1.push_back(static_cast<char>(0xC0 | (b >> 6)));
      latin1.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  Json field = Json::object();
  field[kLatin1Field] = std::move(latin1);
  return field;
}

std::optional<std::string> bytesOf(const Json& field) {
  if (field.is_string()) return field.get<std::string>();
  if (!field.is_object() || field.size() != 1 || !field.contains(kLatin1Field) || !field[kLatin1Field].is_string()) {
    return std::nullopt;
  }
  const std::string& text = field[kLatin1Field].get_ref<const std::string&>();
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decodeAt(text, at);
    // A point past 0xFF stands for no single byte; the cast below would cut it to a wrong one.
    if (!decoded || decoded->point > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<char>(decoded->point));
    at += decoded->length;
  }
  return bytes;
}

}  // namespace admin
