// SPDX-License-Identifier: MIT
#include "rsrcname/rsrc_name.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "iniconf.h"
#include "rsrcname/scan.h"

namespace rsrcname {
namespace {

constexpr std::size_t kMaxNameLength = 255;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

// The bytes of `word` that are zero, each marked by its high bit; a borrow
// may also mark bytes above a zero one, never below it, so the lowest mark
// is exact.
constexpr std::uint64_t zeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHigh; }

// The eight bytes with each of a-z made A-Z and every other byte as it was.
// On the low seven bits of each byte, adding 0x80 - 'a' sets the high bit
// from 'a' up and adding 0x80 - 'z' - 1 from past 'z', neither carrying
// into the next byte; a byte with its own high bit set is no letter.
constexpr std::uint64_t upperCased(std::uint64_t word) {
  const std::uint64_t low = word & ~kHigh;
  const std::uint64_t fromA = low + kOnes * (0x80 - 'a');
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t letters = fromA & ~pastZ & ~word & kHigh;
  return word ^ (letters >> 2);  // 0x20, the bit that tells a from A
}
static_assert(upperCased(0x7B7A61605B5A4140u) == 0x7B5A41605B5A4140u);
static_assert(upperCased(0xFAE1E0C1FFFE8180u) == 0xFAE1E0C1FFFE8180u);

// The position after a number advances by the digit count of its value, not
// by the characters the scan consumed: a number written with a leading zero,
// a sign or a blank leaves characters behind, and the test after it fails.
// Deliberate; it is what makes "GPIB0::01" invalid.
std::size_t digitsOf(std::uint16_t value) { return value < 10 ? 1 : value < 100 ? 2 : 3; }

// The number at `pos`, when one can be read there; `pos` then moves on by the
// digit count of its value. Every number of the VXI, GPIB-VXI, GPIB and ASRL
// forms is taken through here.
bool takeNumber(std::string_view name, std::size_t& pos, std::uint16_t& value) {
  if (pos > name.size() || scanUnsigned16(name.substr(pos), value) == 0) return false;
  pos += digitsOf(value);
  return true;
}

bool separatorAt(std::string_view name, std::size_t pos) { return pos <= name.size() && name.substr(pos, 2) == "::"; }

bool restIs(std::string_view name, std::size_t pos, std::string_view text) {
  return pos <= name.size() && name.substr(pos) == text;
}

// What follows the last number: nothing, or exactly "::INSTR".
bool endsWell(std::string_view name, std::size_t pos) { return restIs(name, pos, "") || restIs(name, pos, "::INSTR"); }

// ---- The names that lists hold most, read at once: every number in
// decimal without a leading zero, and "::INSTR" at the end. For such a
// name each of these gives the type that the rules of its form (below)
// give it; for any other name, kLookCloser, and those rules decide. The
// only letters they look at are those of "INSTR", which they take in
// either case: they answer alike for a name and its upper-cased copy.

constexpr std::uint32_t kLookCloser = 0xFFFFFFFFu;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number of one to three digits without a leading zero ("0" itself
// included) and no digit after it: takeNumber reads it as written, and
// moves on by as many characters as it has. `p` moves past it.
bool plainNumber(const char*& p, const char* end, unsigned& value) {
  // Digit by digit, unrolled: the numbers are of one or two digits mostly.
  const auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; };
  const std::size_t room = static_cast<std::size_t>(end - p);
  if (room == 0 || digit(p[0]) > 9) return false;
  const unsigned d0 = digit(p[0]);
  if (room == 1 || digit(p[1]) > 9) {
    value = d0;
    p += 1;
    return true;
  }
  if (d0 == 0) return false;  // a leading zero
  const unsigned d1 = digit(p[1]);
  if (room == 2 || digit(p[2]) > 9) {
    value = d0 * 10 + d1;
    p += 2;
    return true;
  }
  if (room > 3 && digit(p[3]) <= 9) return false;  // a fourth digit
  value = (d0 * 10 + d1) * 10 + digit(p[2]);
  p += 3;
  return true;
}

// Whether the bytes at p are those of `text`: a few bytes compared in
// place, where a call of the C library's memcmp (under Wine, msvcrt's)
// costs more than they do.
bool sameAs(const char* p, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (p[i] != text[i]) return false;
  }
  return true;
}

bool plainText(const char*& p, const char* end, std::string_view text) {
  if (static_cast<std::size_t>(end - p) < text.size() || !sameAs(p, text)) return false;
  p += text.size();
  return true;
}

// A text of at most eight bytes to look for with its letters in either
// case, as a mask and the word it gives: a letter's case bit is set on both
// sides, every other byte is compared as it is.
struct Folded {
  std::uint64_t mask = 0;
  std::uint64_t word = 0;
  std::size_t size = 0;
};
constexpr Folded folded(std::string_view text) {
  Folded f;
  f.size = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(letter ? c | 0x20 : c));
    f.word |= byte << (8 * i);
    if (letter) f.mask |= std::uint64_t{0x20} << (8 * i);
  }
  return f;
}

// Whether the f.size bytes at `p` are f's text, its letters in either case:
// the same answer on a name and on its upper-cased copy.
template <Folded F>
bool foldedAt(const char* p) {
  static_assert(F.size <= 8);
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, F.size);
    return (w | F.mask) == F.word;
  } else {
    for (std::size_t i = 0; i < F.size; ++i) {
      const auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
      if ((c | (F.mask >> (8 * i) & 0xFF)) != (F.word >> (8 * i) & 0xFF)) return false;
    }
    return true;
  }
}

// Whether exactly "::INSTR" is left, in either case.
bool plainEnd(const char* p, const char* end) { return end - p == 7 && foldedAt<folded("::INSTR")>(p); }

// A GPIB board (omitted, or at most 127) and the "::" after it.
bool plainGpibBoard(const char*& p, const char* end) {
  unsigned board = 0;
  if (plainText(p, end, "::")) return true;
  return plainNumber(p, end, board) && board <= 127 && plainText(p, end, "::");
}

// VXI[0]::la::INSTR.
std::uint32_t plainVxi(std::string_view b) {
  const char* p = b.data() + 3;
  const char* const end = b.data() + b.size();
  unsigned la = 0;
  if (!plainText(p, end, "::") && !plainText(p, end, "0::")) return kLookCloser;
  return plainNumber(p, end, la) && la <= 511 && plainEnd(p, end) ? std::uint32_t{CFG_RSRC_VXI} : kLookCloser;
}

// GPIB-VXI[b]::la::INSTR.
std::uint32_t plainGpibVxi(std::string_view b) {
  const char* p = b.data() + 8;
  const char* const end = b.data() + b.size();
  unsigned la = 0;
  return plainGpibBoard(p, end) && plainNumber(p, end, la) && la <= 255 && plainEnd(p, end)
             ? std::uint32_t{CFG_RSRC_GPIB_VXI}
             : kLookCloser;
}

// GPIB[b]::primary[::secondary]::INSTR.
std::uint32_t plainGpib(std::string_view b) {
  const char* p = b.data() + 4;
  const char* const end = b.data() + b.size();
  unsigned primary = 0;
  if (!plainGpibBoard(p, end) || !plainNumber(p, end, primary) || primary > 30) return kLookCloser;
  if (plainEnd(p, end)) return CFG_RSRC_GPIB;
  unsigned secondary = 0;
  return plainText(p, end, "::") && plainNumber(p, end, secondary) && secondary <= 30 && plainEnd(p, end)
             ? std::uint32_t{CFG_RSRC_GPIB}
             : kLookCloser;
}

// ASRLport::INSTR.
std::uint32_t plainAsrl(std::string_view b) {
  const char* p = b.data() + 4;
  const char* const end = b.data() + b.size();
  unsigned port = 0;
  return plainNumber(p, end, port) && port >= 1 && port <= 256 && plainEnd(p, end) ? std::uint32_t{CFG_RSRC_ASRL}
                                                                                   : kLookCloser;
}

// TCPIP[digits]::host[::device]::INSTR, host and device neither empty nor
// holding a colon: whether or not the digits are there, both forms read
// the host after them, and the form with a class (the device's letters,
// or INSTR where there is no device) is TCPIP or gives way to the form
// with a device, whose class is INSTR.
std::uint32_t plainTcpip(std::string_view b) {
  const char* p = b.data() + 5;
  const char* const end = b.data() + b.size();
  while (p != end && isDigit(*p)) ++p;
  if (!plainText(p, end, "::")) return kLookCloser;
  // One or more characters up to a colon or the end, eight at a time.
  const auto field = [&p, end] {
    const char* const start = p;
    if constexpr (std::endian::native == std::endian::little) {
      for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t colons = zeroBytes(word ^ (kOnes * ':'));
        if (colons != 0) {
          p += std::countr_zero(colons) / 8;
          return p != start;
        }
      }
    }
    while (p != end && *p != ':') ++p;
    return p != start;
  };
  if (!field() || !plainText(p, end, "::")) return kLookCloser;
  if (end - p == 5 && foldedAt<folded("INSTR")>(p)) return CFG_RSRC_TCPIP;
  return field() && plainEnd(p, end) ? std::uint32_t{CFG_RSRC_TCPIP} : kLookCloser;
}

// ---- The rules of each form.

std::uint32_t classifyVxi(std::string_view b) {
  if (const std::uint32_t type = plainVxi(b); type != kLookCloser) return type;
  std::size_t p = 3;
  if (separatorAt(b, p)) {
    p += 2;
  } else {
    // Only board 0, written as one digit, is accepted.
    std::uint16_t board = 0;
    if (!takeNumber(b, p, board) || board != 0 || !separatorAt(b, p)) return CFG_RSRC_INVALID;
    p += 2;
  }
  if (restIs(b, p, "MEMACC")) return CFG_RSRC_VXI_MEMACC;
  std::uint16_t la = 0;
  if (!takeNumber(b, p, la) || la > 511) return CFG_RSRC_INVALID;
  return endsWell(b, p) ? CFG_RSRC_VXI : CFG_RSRC_INVALID;
}

// The optional GPIB board number at `p` and the "::" after it; moves `p` past
// them.
bool takeGpibBoard(std::string_view b, std::size_t& p) {
  if (!separatorAt(b, p)) {
    std::uint16_t board = 0;
    if (!takeNumber(b, p, board) || board > 127 || !separatorAt(b, p)) return false;
  }
  p += 2;
  return true;
}

std::uint32_t classifyGpibVxi(std::string_view b) {
  if (const std::uint32_t type = plainGpibVxi(b); type != kLookCloser) return type;
  std::size_t p = 8;
  if (!takeGpibBoard(b, p)) return CFG_RSRC_INVALID;
  if (restIs(b, p, "MEMACC")) return CFG_RSRC_GPIB_VXI_MEMACC;
  std::uint16_t la = 0;
  if (!takeNumber(b, p, la) || la > 255) return CFG_RSRC_INVALID;
  return endsWell(b, p) ? CFG_RSRC_GPIB_VXI : CFG_RSRC_INVALID;
}

std::uint32_t classifyGpib(std::string_view b) {
  if (const std::uint32_t type = plainGpib(b); type != kLookCloser) return type;
  std::size_t p = 4;
  if (!takeGpibBoard(b, p)) return CFG_RSRC_INVALID;
  // An address above 30 makes the name invalid whatever follows it, so it is
  // refused as soon as it is read; an address accepted has one or two digits.
  std::uint16_t primary = 0;
  if (!takeNumber(b, p, primary) || primary > 30) return CFG_RSRC_INVALID;
  // The secondary address is optional: "::" and a number, or nothing is taken.
  std::size_t q = p + 2;
  std::uint16_t secondary = 0;
  if (separatorAt(b, p) && takeNumber(b, q, secondary)) {
    if (secondary > 30) return CFG_RSRC_INVALID;
    p = q;
  }
  return endsWell(b, p) ? CFG_RSRC_GPIB : CFG_RSRC_INVALID;
}

std::uint32_t classifyAsrl(std::string_view b) {
  if (const std::uint32_t type = plainAsrl(b); type != kLookCloser) return type;
  std::size_t p = 4;
  std::uint16_t port = 0;
  if (!takeNumber(b, p, port) || port < 1 || port > 256) return CFG_RSRC_INVALID;
  return endsWell(b, p) ? CFG_RSRC_ASRL : CFG_RSRC_INVALID;
}

bool isTcpipClass(std::string_view c) { return c == "INSTR" || c == "SOCKET"; }

std::uint32_t classifyTcpip(std::string_view b) {
  if (const std::uint32_t type = plainTcpip(b); type != kLookCloser) return type;
  const std::string_view t = b.substr(5);
  // The first form that assigns all its fields decides the class. The forms
  // without a device read a device name that starts with a letter (inst0,
  // hislip0) as the class; so the forms with a device count on their own as
  // well, and such names are accepted too. The forms are tried in the order
  // of their scan formats (scan.h): the board number's first.
  std::uint16_t board = 0;
  const std::size_t used = scanUnsigned16(t, board);
  const TcpipTails withBoard = used != 0 ? scanTcpipTails(t.substr(used)) : TcpipTails{};
  const TcpipTails withoutBoard = scanTcpipTails(t);
  for (const TcpipTails* tails : {&withBoard, &withoutBoard}) {
    if (!tails->withClass) continue;
    if (isTcpipClass(tails->classForm.resourceClass)) return CFG_RSRC_TCPIP;
    break;
  }
  for (const TcpipTails* tails : {&withBoard, &withoutBoard}) {
    if (tails->withDevice && isTcpipClass(tails->deviceForm.resourceClass)) return CFG_RSRC_TCPIP;
  }
  return CFG_RSRC_INVALID;
}

// A name of another interface: its first colon begins a "::" that at least
// two more characters follow.
std::uint32_t classifyOther(std::string_view b) {
  const std::size_t colon = std::min(b.find(':'), b.size());
  return colon + 3 < b.size() && b[colon + 1] == ':' ? CFG_RSRC_OTHER : CFG_RSRC_INVALID;
}

}  // namespace

std::uint32_t classify(std::string_view name) {
  // The upper-cased working copy, up to the first NUL; only ASCII letters
  // are folded.
  char copy[kMaxNameLength + 1];
  const std::size_t limit = std::min(name.size(), kMaxNameLength);
  std::size_t length = 0;
  bool atNul = false;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: a name is a few dozen of them.
    for (; length + 8 <= limit; length += 8) {
      std::uint64_t word;
      std::memcpy(&word, name.data() + length, 8);
      const std::uint64_t zeros = zeroBytes(word);
      word = upperCased(word);
      std::memcpy(copy + length, &word, 8);
      if (zeros != 0) {
        length += static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
        atNul = true;
        break;
      }
    }
    // The last bytes as one word that overlaps those before, which hold no
    // NUL: the first NUL it has is the name's.
    if (!atNul && length < limit && limit >= 8) {
      std::uint64_t word;
      std::memcpy(&word, name.data() + limit - 8, 8);
      const std::uint64_t zeros = zeroBytes(word);
      word = upperCased(word);
      std::memcpy(copy + limit - 8, &word, 8);
      length = zeros != 0 ? limit - 8 + static_cast<std::size_t>(std::countr_zero(zeros)) / 8 : limit;
      atNul = true;
    }
  }
  if (!atNul) {
    for (; length < limit && name[length] != '\0'; ++length) {
      const char c = name[length];
      copy[length] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
  }
  const std::string_view upper(copy, length);
  // The interface by its first letter: no two begin alike but GPIB-VXI,
  // which is looked for before GPIB.
  switch (length != 0 ? upper[0] : '\0') {
    case 'V':
      if (upper.starts_with("VXI")) return classifyVxi(upper);
      break;
    case 'G':
      if (upper.starts_with("GPIB-VXI")) return classifyGpibVxi(upper);
      if (upper.starts_with("GPIB")) return classifyGpib(upper);
      break;
    case 'A':
      if (upper.starts_with("ASRL")) return classifyAsrl(upper);
      break;
    case 'T':
      if (upper.starts_with("TCPIP")) return classifyTcpip(upper);
      break;
    default:
      break;
  }
  return classifyOther(upper);
}

std::uint32_t classifyText(std::string_view name) {
  // The usual forms on the name itself, without the upper-cased copy: each
  // begins with its interface's letters, looked for in either case, and the
  // plain readers answer for the name as for its copy. Every other name,
  // and a short one (no usual form has fewer than eight characters), is
  // classified as the copy is.
  if (name.size() >= 8 && name.size() <= kMaxNameLength) {
    const char* const p = name.data();
    std::uint32_t type = kLookCloser;
    switch (p[0] | 0x20) {
      case 'v':
        if (foldedAt<folded("VXI")>(p)) type = plainVxi(name);
        break;
      case 'g':
        if (foldedAt<folded("GPIB-VXI")>(p)) {
          type = plainGpibVxi(name);
        } else if (foldedAt<folded("GPIB")>(p)) {
          type = plainGpib(name);
        }
        break;
      case 'a':
        if (foldedAt<folded("ASRL")>(p)) type = plainAsrl(name);
        break;
      case 't':
        if (foldedAt<folded("TCPIP")>(p)) type = plainTcpip(name);
        break;
      default:
        break;
    }
    if (type != kLookCloser) return type;
  }
  return classify(name);
}

}  // namespace rsrcname
