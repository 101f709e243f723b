// SPDX-License-Identifier: MIT
#include "roundtrip_limit.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace limit {
namespace {

using std::string_view;

// The sections that a full replacement writes or removes.
enum Section : int { kTcpip, kAliases, kVxi, kGpib, kAsrl, kGpibVxi, kVxiMemacc, kGpibVxiMemacc, kSectionCount };
constexpr string_view kSectionNames[kSectionCount] = {
    "TCPIP-RSRCS",           "ALIASES",
    "VXI-RSRC-ALIAS",        "GPIB-RSRC-ALIAS",
    "ASRL-RSRC-ALIAS",       "GPIB-VXI-RSRC-ALIAS",
    "VXI-MEMACC-RSRC-ALIAS", "GPIB-VXI-MEMACC-RSRC-ALIAS",
};

// The resource tables in the order of the full list, and the keys of their
// entries beside Name and Enabled.
struct Table {
  Section section;
  std::uint32_t type;
  bool hasStatic;
  bool hasAddress;
  bool hasSerial;
};
constexpr Table kTables[] = {
    {kVxi, CFG_RSRC_VXI, true, false, false},      {kGpib, CFG_RSRC_GPIB, true, false, false},
    {kAsrl, CFG_RSRC_ASRL, true, false, true},     {kGpibVxi, CFG_RSRC_GPIB_VXI, true, true, false},
    {kTcpip, CFG_RSRC_TCPIP, false, false, false},
};
constexpr std::size_t kTableCount = std::size(kTables);

// The table index of an interface type; kTableCount for a type without one.
std::size_t tableOf(std::uint32_t type) {
  switch (type) {
    case CFG_RSRC_VXI:
      return 0;
    case CFG_RSRC_GPIB:
      return 1;
    case CFG_RSRC_ASRL:
      return 2;
    case CFG_RSRC_GPIB_VXI:
      return 3;
    case CFG_RSRC_TCPIP:
      return 4;
    default:
      return kTableCount;
  }
}

// Lines of an entry before the count that follows entry 0.
std::size_t linesPerEntry(const Table& table) {
  return 2 + (table.hasStatic ? 1 : 0) + (table.hasAddress ? 1 : 0) + (table.hasSerial ? 6 : 0);
}

// ---- Serial blocks, chosen by a record's place in the list as the
// library's are: a static table, then chunks that never move.

CfgAsrlAttrs blockTable[CFG_ASRL_ATTR_BLOCKS];
constexpr std::size_t kChunkBlocks = 64;
std::vector<std::unique_ptr<CfgAsrlAttrs[]>> blockChunks;

CfgAsrlAttrs* blockAt(std::uint64_t k) {
  if (k < CFG_ASRL_ATTR_BLOCKS) return &blockTable[k];
  const std::uint64_t extra = k - CFG_ASRL_ATTR_BLOCKS;
  const std::size_t chunk = static_cast<std::size_t>(extra / kChunkBlocks);
  if (blockChunks.size() <= chunk) blockChunks.resize(chunk + 1);
  if (!blockChunks[chunk]) blockChunks[chunk] = std::make_unique<CfgAsrlAttrs[]>(kChunkBlocks);
  return &blockChunks[chunk][extra % kChunkBlocks];
}

// ---- Text fields.

// The first byte `c` in [p, end), looked for sixteen bytes at a time where
// the processor can, else eight: the fields and lines are short, shorter
// than a library search pays off for. The library's line scan takes the
// same steps.
const char* findByte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
  const __m128i pattern16 = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern16)));
    if (marks != 0) return p + std::countr_zero(marks);
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    word ^= pattern;
    const std::uint64_t zero = (word - kOnes) & ~word & (kOnes << 7);
    if (zero != 0) return p + (std::countr_zero(zero) >> 3);
  }
  while (p != end && *p != c) ++p;
  return p;
}

// Whether n bytes agree, for the short pieces of a line: two words that may
// overlap rather than a library call.
bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  const auto word = [](const char* p, std::size_t size) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, size);
    return w;
  };
  if (n >= 8) return word(a, 8) == word(b, 8) && word(a + n - 8, 8) == word(b + n - 8, 8);
  if (n >= 4) return word(a, 4) == word(b, 4) && word(a + n - 4, 4) == word(b + n - 4, 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::uint8_t fieldLength(const char (&field)[CFG_TEXT_SIZE]) {
  return static_cast<std::uint8_t>(findByte(field, field + CFG_TEXT_SIZE - 1, '\0') - field);
}

void copyField(char (&field)[CFG_TEXT_SIZE], string_view text) {
  const std::size_t n = text.size() < CFG_TEXT_SIZE - 1 ? text.size() : CFG_TEXT_SIZE - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A value of one line that the store reads and writes as it stands: no
// blank at either end, not in double quotes, no CR (which ends a line too).
bool isPlainValue(string_view v) {
  if (v.empty()) return true;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (blank(v.front()) || blank(v.back())) return false;
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return false;
  return findByte(v.data(), v.data() + v.size(), '\r') == v.data() + v.size();
}

// An entry's number in decimal, counted up entry by entry rather than
// formatted afresh.
class Counter {
 public:
  string_view view() const { return string_view(digits_ + start_, sizeof digits_ - start_); }
  void next() {
    std::size_t i = sizeof digits_ - 1;
    while (digits_[i] == '9') digits_[i--] = '0';
    if (i < start_) {
      start_ = i;
      digits_[i] = '1';
    } else {
      ++digits_[i];
    }
  }

 private:
  char digits_[11] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
  std::size_t start_ = sizeof digits_ - 1;
};

string_view decimal(std::uint32_t value, char (&buffer)[12]) {
  if (value < 10) {
    buffer[0] = static_cast<char>('0' + value);
    return string_view(buffer, 1);
  }
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return string_view(buffer, static_cast<std::size_t>(end - buffer));
}

// ---- Reading lines of the known layout.

class Cursor {
 public:
  Cursor() = default;
  Cursor(const char* at, const char* end) : at_(at), end_(end) {}
  const char* at() const { return at_; }
  bool take(string_view text) {
    if (static_cast<std::size_t>(end_ - at_) < text.size() || !sameBytes(at_, text.data(), text.size())) return false;
    at_ += text.size();
    return true;
  }
  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  // "prefix<index>=".
  bool key(string_view prefix, const Counter& index) { return take(prefix) && take(index.view()) && take('='); }
  // The rest of the line, which must be a plain value; its line end is
  // passed over.
  bool value(string_view& v) {
    const char* eol = findByte(at_, end_, '\n');
    if (eol == end_) return false;
    v = string_view(at_, static_cast<std::size_t>(eol - at_));
    at_ = eol + 1;
    return isPlainValue(v);
  }
  // A number as the store reads it: decimal digits, at most 32 bits, to the
  // line's end.
  bool number(std::uint32_t& value) {
    std::uint64_t n = 0;
    const char* p = at_;
    while (p != end_ && *p >= '0' && *p <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(*p++ - '0');
      if (n > 0xFFFFFFFFu) return false;
    }
    if (p == at_ || p == end_ || *p != '\n') return false;
    value = static_cast<std::uint32_t>(n);
    at_ = p + 1;
    return true;
  }
  bool skipLine() {
    const char* eol = findByte(at_, end_, '\n');
    if (eol == end_) return false;
    at_ = eol + 1;
    return true;
  }
  // What a section's body may hold after its entries: one blank line.
  bool restIsBlank() const { return at_ == end_ || (end_ - at_ == 1 && *at_ == '\n'); }

 private:
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

// ---- Names: the keyed hash of the alias index, as flooding calls for.

struct HashKey {
  std::uint64_t k0 = 0x0706050403020100ull;
  std::uint64_t k1 = 0x0F0E0D0C0B0A0908ull;
};
const HashKey& hashKey() {
  static const HashKey key = [] {
    HashKey k;
    if (::getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) k = HashKey{};
    return k;
  }();
  return key;
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 of a name.
std::uint64_t nameHash(string_view s) {
  const HashKey& key = hashKey();
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull, v1 = key.k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull, v3 = key.k1 ^ 0x7465646279746573ull;
  const auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13) ^ v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotl(v1, 17) ^ v2;
    v2 = rotl(v2, 32);
  };
  const auto absorb = [&](std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    absorb(word);
  }
  std::uint64_t last = static_cast<std::uint64_t>(s.size() & 0xFF) << 56;
  if (i < s.size()) {
    std::uint64_t tail = 0;
    std::memcpy(&tail, s.data() + i, s.size() - i);
    last |= tail;
  }
  absorb(last);
  v2 ^= 0xFF;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Names to items, open addressing at most half full; a slot holds the
// hash's high half beside the item, so most probes touch no name.
class NameIndex {
 public:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;
  void reserve(std::size_t count) {
    slots_.assign(std::bit_ceil(count * 2 + 16), 0);
    mask_ = slots_.size() - 1;
  }
  // The item that holds `name` already, or npos after recording `item`.
  template <class NameOf>
  std::uint32_t insert(string_view name, std::uint64_t hash, std::uint32_t item, const NameOf& nameOf) {
    std::size_t i = static_cast<std::size_t>(hash) & mask_;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (;; i = (i + 1) & mask_) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = tag | (static_cast<std::uint64_t>(item) + 1);
        return npos;
      }
      const auto held = static_cast<std::uint32_t>(slot) - 1;
      if ((slot & 0xFFFFFFFF00000000ull) == tag && nameOf(held) == name) return held;
    }
  }
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[static_cast<std::size_t>(hash) & mask_]); }
  template <class NameOf>
  std::uint32_t find(string_view name, std::uint64_t hash, const NameOf& nameOf) const {
    std::size_t i = static_cast<std::size_t>(hash) & mask_;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (;; i = (i + 1) & mask_) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return npos;
      const auto held = static_cast<std::uint32_t>(slot) - 1;
      if ((slot & 0xFFFFFFFF00000000ull) == tag && nameOf(held) == name) return held;
    }
  }

 private:
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

// Which names a set may hold: two bits of a bitmap for each, eight bits a
// name, which stays in the cache where a large index does not. A name whose
// two bits are not both set is not in the set, and needs no probe of the
// index.
class NameFilter {
 public:
  void reserve(std::size_t count) {
    words_.assign(std::bit_ceil(count * 8 + 64) / 64, 0);
    shift_ = 64 - std::countr_zero(words_.size() * 64);
  }
  void add(std::uint64_t hash) {
    const auto [a, b] = bitsOf(hash);
    words_[a >> 6] |= std::uint64_t{1} << (a & 63);
    words_[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  void prefetch(std::uint64_t hash) const {
    if (words_.empty()) return;
    const auto [a, b] = bitsOf(hash);
    __builtin_prefetch(&words_[a >> 6]);
    __builtin_prefetch(&words_[b >> 6]);
  }
  bool mayHold(std::uint64_t hash) const {
    if (words_.empty()) return false;
    const auto [a, b] = bitsOf(hash);
    return (words_[a >> 6] >> (a & 63) & 1) != 0 && (words_[b >> 6] >> (b & 63) & 1) != 0;
  }

 private:
  // Two positions from bits of the hash that the index does not use.
  std::pair<std::size_t, std::size_t> bitsOf(std::uint64_t hash) const {
    const std::uint64_t f = hash * 0x9E3779B97F4A7C15ull;
    return {static_cast<std::size_t>(f >> shift_), static_cast<std::size_t>((f * 0xFF51AFD7ED558CCDull) >> shift_)};
  }
  std::vector<std::uint64_t> words_;
  int shift_ = 63;
};

// ---- The interface of a name, for the forms the generated files hold:
// GPIBb::p::s::INSTR, GPIBb::p::INSTR, GPIB-VXIb::a::INSTR, VXI0::a::INSTR,
// ASRLn::INSTR, TCPIPb::host::device::INSTR, in upper case. Each is
// checked whole, by the rules of the library's classifier; 0 for any name
// of another form, valid or not, which the limit does not take.

// A number of the classifier's short forms: one to three digits without a
// leading zero (a number written otherwise leaves characters behind and
// fails the test after it), at most `most`.
bool shortNumber(const char*& p, const char* end, unsigned most) {
  unsigned n = 0;
  const char* start = p;
  while (p != end && *p >= '0' && *p <= '9' && p - start < 4) n = n * 10 + static_cast<unsigned>(*p++ - '0');
  const auto digits = p - start;
  if (digits == 0 || digits > 3 || (digits > 1 && *start == '0')) return false;
  return n <= most;
}

bool takeText(const char*& p, const char* end, string_view text) {
  if (static_cast<std::size_t>(end - p) < text.size() || std::memcmp(p, text.data(), text.size()) != 0) return false;
  p += text.size();
  return true;
}

// One or more characters other than ':' (and, for the limit, a quote).
bool nonColon(const char*& p, const char* end) {
  const char* start = p;
  while (p != end && *p != ':' && *p != '\'') ++p;
  return p != start && (p == end || *p == ':');
}

std::uint32_t classify(string_view name) {
  const char* p = name.data();
  const char* end = p + name.size();
  if (takeText(p, end, "GPIB-VXI")) {
    return shortNumber(p, end, 127) && takeText(p, end, "::") && shortNumber(p, end, 255) &&
                   takeText(p, end, "::INSTR") && p == end
               ? CFG_RSRC_GPIB_VXI
               : 0;
  }
  if (takeText(p, end, "GPIB")) {
    if (!shortNumber(p, end, 127) || !takeText(p, end, "::") || !shortNumber(p, end, 30)) return 0;
    if (end - p > 7 && takeText(p, end, "::") && !shortNumber(p, end, 30)) return 0;
    return takeText(p, end, "::INSTR") && p == end ? CFG_RSRC_GPIB : 0;
  }
  if (takeText(p, end, "VXI0::")) {
    return shortNumber(p, end, 511) && takeText(p, end, "::INSTR") && p == end ? CFG_RSRC_VXI : 0;
  }
  if (takeText(p, end, "ASRL")) {
    return p != end && *p != '0' && shortNumber(p, end, 256) && takeText(p, end, "::INSTR") && p == end ? CFG_RSRC_ASRL
                                                                                                        : 0;
  }
  if (takeText(p, end, "TCPIP")) {
    const char* digits = p;
    while (p != end && *p >= '0' && *p <= '9') ++p;
    if (p == digits || !takeText(p, end, "::") || !nonColon(p, end) || !takeText(p, end, "::") || !nonColon(p, end)) {
      return 0;
    }
    return takeText(p, end, "::INSTR") && p == end ? CFG_RSRC_TCPIP : 0;
  }
  return 0;
}

// ---- The alias list.

struct AliasEntry {
  const char* alias;
  const char* name;
  std::uint8_t aliasLength;
  std::uint8_t nameLength;
  bool firstOfName;  // no entry before it names its resource
  bool matched;      // a resource of the tables took it
  string_view aliasText() const { return string_view(alias, aliasLength); }
  string_view nameText() const { return string_view(name, nameLength); }
};

// "'alias','name'", the alias and the name each one or more characters,
// cut to what a record's field holds.
bool parseAliasEntry(string_view v, AliasEntry& entry) {
  if (v.size() < 7 || v.front() != '\'' || v.back() != '\'') return false;
  const char* begin = v.data() + 1;
  const char* end = v.data() + v.size() - 1;
  const auto* quote = static_cast<const char*>(std::memchr(begin, '\'', static_cast<std::size_t>(end - begin)));
  if (quote == nullptr || quote == begin || end - quote < 4 || quote[1] != ',' || quote[2] != '\'') return false;
  const char* name = quote + 3;
  if (std::memchr(name, '\'', static_cast<std::size_t>(end - name)) != nullptr) return false;
  entry.alias = begin;
  entry.aliasLength = static_cast<std::uint8_t>(std::min<std::ptrdiff_t>(quote - begin, CFG_TEXT_SIZE - 1));
  entry.name = name;
  entry.nameLength = static_cast<std::uint8_t>(std::min<std::ptrdiff_t>(end - name, CFG_TEXT_SIZE - 1));
  return true;
}

// A record's place in a replacement: its interface, its fields' lengths,
// and whether its alias entry repeats an earlier record's.
struct Filed {
  std::uint8_t type;
  std::uint8_t nameLength;
  std::uint8_t aliasLength;
  std::uint8_t systemNameLength;
  bool repeated;
};

}  // namespace

struct Handle::State {
  std::string path;
  std::string directory;
  std::string file;
  char* text = nullptr;
  std::size_t size = 0;
  // Each section's body (after its header line, up to the next header);
  // present when found.
  const char* bodyBegin[kSectionCount] = {};
  const char* bodyEnd[kSectionCount] = {};
  bool present[kSectionCount] = {};
  // The order of the sections in the file, for a save that rewrites some.
  std::vector<Section> fileOrder;
  // A replacement's new body for each section that differs from the file.
  std::string newBody[kSectionCount];
  bool differs[kSectionCount] = {};
  bool modified = false;

  ~State() { std::free(text); }
  Cursor body(Section s) const { return Cursor(bodyBegin[s], bodyEnd[s]); }
  bool read();
  bool findSections();
};

bool Handle::State::read() {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  std::size_t room = ok ? static_cast<std::size_t>(st.st_size) + 1 : 0;
  text = static_cast<char*>(std::malloc(room));
  ok = ok && text != nullptr;
  // Up to the end of the file, which may have grown since the stat.
  while (ok) {
    if (size == room) {
      room *= 2;
      char* grown = static_cast<char*>(std::realloc(text, room));
      if (grown == nullptr) break;
      text = grown;
    }
    const ssize_t got = ::read(fd, text + size, room - size);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return ok;
}

// The section headers, found as the store finds them: a '[' that begins a
// line. A name matches regardless of case; a section of the replacement's
// twice is not the known layout.
bool Handle::State::findSections() {
  const char* end = text + size;
  const char* at = text;
  int last = -1;
  const auto endBody = [&](const char* headerStart) {
    if (last >= 0) bodyEnd[last] = headerStart;
  };
  while (at < end) {
    const auto* bracket = static_cast<const char*>(std::memchr(at, '[', static_cast<std::size_t>(end - at)));
    if (bracket == nullptr) break;
    at = bracket + 1;
    if (bracket != text && bracket[-1] != '\n') {
      // A header may have blanks before it, which the known layout has not.
      const char* start = bracket;
      while (start != text && (start[-1] == ' ' || start[-1] == '\t')) --start;
      if (start != bracket && (start == text || start[-1] == '\n')) return false;
      continue;
    }
    const auto* eol = static_cast<const char*>(std::memchr(bracket, '\n', static_cast<std::size_t>(end - bracket)));
    const char* lineEnd = eol != nullptr ? eol : end;
    const auto* closing =
        static_cast<const char*>(std::memchr(bracket, ']', static_cast<std::size_t>(lineEnd - bracket)));
    if (closing == nullptr || closing + 1 != lineEnd) return false;
    endBody(bracket);
    const string_view name(bracket + 1, static_cast<std::size_t>(closing - bracket - 1));
    last = -1;
    for (int s = 0; s < kSectionCount; ++s) {
      if (name.size() == kSectionNames[s].size() &&
          ::strncasecmp(name.data(), kSectionNames[s].data(), name.size()) == 0) {
        last = s;
      }
    }
    if (last >= 0) {
      if (present[last]) return false;
      present[last] = true;
      bodyBegin[last] = eol != nullptr ? eol + 1 : end;
      fileOrder.push_back(static_cast<Section>(last));
    }
    at = lineEnd;
  }
  endBody(end);
  return !present[kVxiMemacc] && !present[kGpibVxiMemacc];
}

Handle::Handle() : state_(std::make_unique<State>()) {}
Handle::~Handle() = default;

bool Handle::open(const std::string& path) {
  State& st = *state_;
  st.path = path;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  st.directory = path.substr(0, slash);
  st.file = path.substr(slash + 1);
  return st.read() && st.findSections();
}

namespace {

// The alias list, read and indexed for one list read.
struct Aliases {
  std::vector<AliasEntry> entries;
  NameIndex index;
  NameFilter filter;
  std::uint32_t next = 0;  // the entry after the one found last, which the next record mostly has

  string_view nameOf(std::uint32_t i) const { return entries[i].nameText(); }

  // Whether the entry after the one found last is the first to name `name`.
  bool hinted(string_view name) const {
    return next < entries.size() && entries[next].firstOfName && entries[next].nameText() == name;
  }
  // The first entry naming `name` exactly, or npos; `hash` is the name's,
  // when it is known.
  std::uint32_t lookup(string_view name, const std::uint64_t* hash = nullptr) const {
    if (hinted(name)) return next;
    const std::uint64_t h = hash != nullptr ? *hash : nameHash(name);
    if (!filter.mayHold(h)) return NameIndex::npos;
    return index.find(name, h, [this](std::uint32_t i) { return nameOf(i); });
  }
};

// Alias0 ... AliasN-1, then NumAliases=N.
bool loadAliases(Cursor c, Aliases& aliases) {
  Counter k;
  string_view v;
  while (c.take("Alias")) {
    AliasEntry entry{};
    if (!c.take(k.view()) || !c.take('=') || !c.value(v) || !parseAliasEntry(v, entry)) return false;
    aliases.entries.push_back(entry);
    k.next();
  }
  std::uint32_t count = 0;
  if (!c.take("NumAliases=") || !c.number(count) || count != aliases.entries.size() || !c.restIsBlank()) return false;
  // Hashed first, so that the index's slots can be fetched a few entries
  // ahead: a large index is a cache miss a slot.
  std::vector<std::uint64_t> hashes(count);
  for (std::uint32_t i = 0; i < count; ++i) hashes[i] = nameHash(aliases.entries[i].nameText());
  aliases.index.reserve(count);
  aliases.filter.reserve(count);
  constexpr std::uint32_t kAhead = 16;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i + kAhead < count) aliases.index.prefetch(hashes[i + kAhead]);
    AliasEntry& entry = aliases.entries[i];
    entry.firstOfName = aliases.index.insert(entry.nameText(), hashes[i], i,
                                             [&](std::uint32_t k) { return aliases.nameOf(k); }) == NameIndex::npos;
    aliases.filter.add(hashes[i]);
  }
  return true;
}

// The count of a table, on the line after entry 0 (TCPIP's after its two
// settings).
bool tableCount(Cursor c, const Table& table, std::uint32_t& count) {
  const std::size_t skip = table.section == kTcpip ? 2 : linesPerEntry(table);
  for (std::size_t i = 0; i < skip; ++i) {
    if (!c.skipLine()) return false;
  }
  return c.take("NumOfResources=") && c.number(count);
}

bool serialFields(Cursor& c, const Counter& i, CfgAsrlAttrs& block) {
  string_view v;
  if (!c.key("SystemName", i) || !c.value(v)) return false;
  copyField(block.systemName, v);
  return c.key("BaudRate", i) && c.number(block.baudRate) && c.key("DataBits", i) && c.number(block.dataBits) &&
         c.key("Parity", i) && c.number(block.parity) && c.key("StopBits", i) && c.number(block.stopBits) &&
         c.key("FlowCtrl", i) && c.number(block.flowCtrl);
}

// Entries 0 to count - 1 of a table into out[0..], each with its alias;
// `first` is the place of out[0] in the whole list, which picks the serial
// blocks.
bool readTable(Cursor c, const Table& table, std::uint32_t count, CfgRsrcRecord* out, std::uint64_t first,
               Aliases& aliases) {
  std::uint32_t n = 0;
  if (table.section == kTcpip) {
    for (int line = 0; line < 3; ++line) {
      if (!c.skipLine()) return false;
    }
  }
  Counter i;
  string_view v;
  // The hash of entry e's name, taken while entry e - 1 was read so that
  // the filter's bits for it could be fetched meanwhile; none when the hint
  // named it.
  std::uint64_t aheadHash = 0;
  bool hashedAhead = false;
  for (std::uint32_t e = 0; e < count; ++e) {
    CfgRsrcRecord& record = out[e];
    if (!c.key("Name", i) || !c.value(v)) return false;
    copyField(record.name, v);
    const string_view name(record.name, v.size() < CFG_TEXT_SIZE ? v.size() : CFG_TEXT_SIZE - 1);
    if (!c.key("Enabled", i) || !c.number(record.enabled)) return false;
    if (table.hasStatic && (!c.key("Static", i) || !c.number(record.isStatic))) return false;
    if (table.hasAddress) {
      // A serial name here would make the Address a block's address.
      if (::strncasecmp(name.data(), "ASRL", 4) == 0) return false;
      if (!c.key("Address", i) || !c.number(record.ifaceData.address)) return false;
    }
    if (table.hasSerial) {
      if (::strncasecmp(name.data(), "GPIB-VXI", 8) == 0) return false;
      CfgAsrlAttrs* block = blockAt(first + e);
      if (!serialFields(c, i, *block)) return false;
      record.ifaceData.asrlAttrs = block;
    }
    if (table.section == kTcpip) record.isStatic = 1;
    if (e == 0 && table.section != kTcpip && (!c.take("NumOfResources=") || !c.number(n) || n != count)) return false;
    const std::uint32_t a = aliases.lookup(name, hashedAhead ? &aheadHash : nullptr);
    if (a != NameIndex::npos) {
      AliasEntry& entry = aliases.entries[a];
      copyField(record.alias, entry.aliasText());
      entry.matched = true;
      aliases.next = a + 1;
    }
    i.next();
    // The next entry's name, looked at ahead: in a large list the filter is
    // a cache miss a name.
    Cursor peek = c;
    hashedAhead =
        e + 1 < count && peek.key("Name", i) && peek.value(v) && !aliases.hinted(v.substr(0, CFG_TEXT_SIZE - 1));
    if (hashedAhead) {
      aheadHash = nameHash(v.substr(0, CFG_TEXT_SIZE - 1));
      aliases.filter.prefetch(aheadHash);
    }
  }
  return c.restIsBlank();
}

}  // namespace

bool Handle::getResources(CfgRsrcList& list) {
  State& st = *state_;
  list = CfgRsrcList{0, nullptr};
  Aliases aliases;
  if (st.present[kAliases] && !loadAliases(st.body(kAliases), aliases)) return false;
  std::uint32_t counts[kTableCount] = {};
  std::uint64_t total = aliases.entries.size();
  for (std::size_t t = 0; t < kTableCount; ++t) {
    if (st.present[kTables[t].section] && !tableCount(st.body(kTables[t].section), kTables[t], counts[t])) return false;
    total += counts[t];
  }
  if (total == 0 || total + 1 > 0xFFFFFFFFu) return false;
  auto* records = static_cast<CfgRsrcRecord*>(std::calloc(total + 1, sizeof(CfgRsrcRecord)));
  if (records == nullptr) return false;
  std::uint64_t p = 0;
  for (std::size_t t = 0; t < kTableCount; ++t) {
    if (counts[t] == 0) continue;
    if (!readTable(st.body(kTables[t].section), kTables[t], counts[t], records + p, p, aliases)) {
      std::free(records);
      return false;
    }
    p += counts[t];
  }
  // The entries no resource took, as alias-only records, but for those that
  // repeat what a record carries already.
  std::set<std::pair<string_view, string_view>> given;
  for (std::uint32_t a = 0; a < aliases.entries.size(); ++a) {
    const AliasEntry& entry = aliases.entries[a];
    if (entry.matched) continue;
    if (!entry.firstOfName) {
      const AliasEntry& first = aliases.entries[aliases.lookup(entry.nameText())];
      if (first.matched && first.aliasText() == entry.aliasText()) continue;
    }
    if (!given.emplace(entry.aliasText(), entry.nameText()).second) continue;
    CfgRsrcRecord& record = records[p++];
    copyField(record.name, entry.nameText());
    copyField(record.alias, entry.aliasText());
    record.enabled = 1;
    record.aliasOnly = 1;
  }
  list = CfgRsrcList{static_cast<std::uint32_t>(p), records};
  return true;
}

namespace {

// A quick hash of a name, to sort the aliased records into buckets; only
// those that share one are compared by name.
std::uint32_t quickHash(string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * 0xFF51AFD7ED558CCDull;
  return static_cast<std::uint32_t>(h >> 32);
}

// Marks the records whose alias entry ('alias','name') an earlier record
// gives already: the alias list holds each entry once.
void markRepeated(const CfgRsrcList& list, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& aliased,
                  std::vector<Filed>& filed) {
  if (aliased.size() < 2) return;
  const std::size_t mask = std::bit_ceil(aliased.size() * 32) - 1;
  std::vector<std::uint64_t> once((mask >> 6) + 1), again(once.size());
  for (const auto& [p, hash] : aliased) {
    const std::size_t b = hash & mask;
    const std::uint64_t bit = std::uint64_t{1} << (b & 63);
    if ((once[b >> 6] & bit) != 0) again[b >> 6] |= bit;
    once[b >> 6] |= bit;
  }
  const auto nameOf = [&](std::uint32_t k) { return string_view(list.records[k].name, filed[k].nameLength); };
  const auto aliasOf = [&](std::uint32_t k) { return string_view(list.records[k].alias, filed[k].aliasLength); };
  NameIndex firstOfName;
  bool reserved = false;
  std::set<std::pair<string_view, string_view>> others;
  for (const auto& [p, hash] : aliased) {
    const std::size_t b = hash & mask;
    if ((again[b >> 6] & (std::uint64_t{1} << (b & 63))) == 0) continue;
    if (!reserved) {
      firstOfName.reserve(aliased.size());
      reserved = true;
    }
    const std::uint32_t first = firstOfName.insert(nameOf(p), nameHash(nameOf(p)), p, nameOf);
    if (first == NameIndex::npos) continue;
    filed[p].repeated = aliasOf(first) == aliasOf(p) || !others.emplace(aliasOf(p), nameOf(p)).second;
  }
}

// Compares the composed text of each section with the section's body, and
// notes the sections that differ.
class Compare {
 public:
  explicit Compare(const Handle::State& st);
  void line(Section s, string_view prefix, const Counter& i, string_view value) {
    Cursor& c = at_[s];
    same_[s] = same_[s] && c.key(prefix, i) && c.take(value) && c.take('\n');
  }
  void plain(Section s, string_view key, string_view value) {
    Cursor& c = at_[s];
    same_[s] = same_[s] && c.take(key) && c.take('=') && c.take(value) && c.take('\n');
  }
  void alias(const Counter& k, string_view alias, string_view name) {
    Cursor& c = at_[kAliases];
    same_[kAliases] = same_[kAliases] && c.key("Alias", k) && c.take('\'') && c.take(alias) && c.take("','") &&
                      c.take(name) && c.take("'\n");
  }
  void use(Section s) { used_[s] = true; }
  bool same(Section s) const { return same_[s] && at_[s].restIsBlank(); }
  bool used(Section s) const { return used_[s]; }

 private:
  Cursor at_[kSectionCount];
  bool same_[kSectionCount] = {};
  bool used_[kSectionCount] = {};
};

// The text of each section that differs, composed anew.
class Build {
 public:
  explicit Build(Handle::State& st) : st_(st) {}
  void line(Section s, string_view prefix, const Counter& i, string_view value) {
    if (st_.differs[s]) st_.newBody[s].append(prefix).append(i.view()).append("=").append(value).append("\n");
  }
  void plain(Section s, string_view key, string_view value) {
    if (st_.differs[s]) st_.newBody[s].append(key).append("=").append(value).append("\n");
  }
  void alias(const Counter& k, string_view alias, string_view name) {
    if (st_.differs[kAliases]) {
      st_.newBody[kAliases].append("Alias").append(k.view()).append("='").append(alias).append("','").append(name);
      st_.newBody[kAliases].append("'\n");
    }
  }
  void use(Section) {}

 private:
  Handle::State& st_;
};

}  // namespace

// Outside the unnamed namespace: it reads the handle's state.
Compare::Compare(const Handle::State& st) {
  for (int s = 0; s < kSectionCount; ++s) {
    if (st.present[s]) at_[s] = st.body(static_cast<Section>(s));
    same_[s] = st.present[s];
  }
}

namespace {

struct TcpipSettings {
  std::uint32_t syncAllSocket = 0;
  std::uint32_t syncAllVxi11 = 1;
};

// Every entry of the list, in the order the library writes them: the TCPIP
// settings and count first, then in list order each alias entry and each
// table entry, a table's count after its entry 0, the alias count last.
template <class Out>
void compose(Out& out, const CfgRsrcList& list, const std::vector<Filed>& filed,
             const std::uint32_t (&entriesOf)[kTableCount], const TcpipSettings& tcpip) {
  char digits[12];
  // Both sections are always written: the settings, and the alias count.
  out.use(kTcpip);
  out.use(kAliases);
  out.plain(kTcpip, "SynchronizeAllSocket", decimal(tcpip.syncAllSocket, digits));
  out.plain(kTcpip, "SynchronizeAllVxi11", decimal(tcpip.syncAllVxi11, digits));
  out.plain(kTcpip, "NumOfResources", decimal(entriesOf[tableOf(CFG_RSRC_TCPIP)], digits));
  Counter written[kTableCount];
  bool begun[kTableCount] = {};
  Counter aliasIndex;
  std::uint32_t aliases = 0;
  for (std::uint32_t p = 0; p < list.count; ++p) {
    const CfgRsrcRecord& record = list.records[p];
    const Filed& f = filed[p];
    const string_view name(record.name, f.nameLength);
    if (f.aliasLength != 0 && !f.repeated) {
      out.alias(aliasIndex, string_view(record.alias, f.aliasLength), name);
      aliasIndex.next();
      ++aliases;
    }
    if (record.aliasOnly != 0) continue;
    const std::size_t t = tableOf(f.type);
    if (t == kTableCount) continue;
    const Table& table = kTables[t];
    const Section s = table.section;
    const Counter& i = written[t];
    out.use(s);
    out.line(s, "Name", i, name);
    out.line(s, "Enabled", i, decimal(record.enabled, digits));
    if (table.hasStatic) out.line(s, "Static", i, decimal(record.isStatic, digits));
    if (table.hasAddress) out.line(s, "Address", i, decimal(record.ifaceData.address, digits));
    if (table.hasSerial) {
      const CfgAsrlAttrs& attrs = *record.ifaceData.asrlAttrs;
      out.line(s, "SystemName", i, string_view(attrs.systemName, f.systemNameLength));
      out.line(s, "BaudRate", i, decimal(attrs.baudRate, digits));
      out.line(s, "DataBits", i, decimal(attrs.dataBits, digits));
      out.line(s, "Parity", i, decimal(attrs.parity, digits));
      out.line(s, "StopBits", i, decimal(attrs.stopBits, digits));
      out.line(s, "FlowCtrl", i, decimal(attrs.flowCtrl, digits));
    }
    if (!begun[t] && s != kTcpip) out.plain(s, "NumOfResources", decimal(entriesOf[t], digits));
    begun[t] = true;
    written[t].next();
  }
  out.plain(kAliases, "NumAliases", decimal(aliases, digits));
}

// The two TCPIP settings that a replacement keeps: the section's first two
// lines in the known layout.
bool tcpipSettings(Cursor c, TcpipSettings& settings) {
  return c.take("SynchronizeAllSocket=") && c.number(settings.syncAllSocket) && c.take("SynchronizeAllVxi11=") &&
         c.number(settings.syncAllVxi11);
}

// Whether an alias can go in its entry as it stands: no quote, which would
// end the alias in the entry, and no line break, which would be stored as a
// blank.
bool aliasFits(string_view alias) {
  for (const char c : alias) {
    if (c == '\'' || c == '\r' || c == '\n') return false;
  }
  return true;
}

}  // namespace

bool Handle::setResources(const CfgRsrcList& list) {
  State& st = *state_;
  if (list.records == nullptr && list.count != 0) return false;
  TcpipSettings tcpip;
  if (st.present[kTcpip] && !tcpipSettings(st.body(kTcpip), tcpip)) return false;

  // Every record is checked before anything changes.
  std::vector<Filed> filed(list.count);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> aliased;  // position, quick hash of the name
  std::uint32_t entriesOf[kTableCount] = {};
  for (std::uint32_t p = 0; p < list.count; ++p) {
    const CfgRsrcRecord& record = list.records[p];
    Filed& f = filed[p];
    f.nameLength = fieldLength(record.name);
    const string_view name(record.name, f.nameLength);
    const std::uint32_t type = classify(name);
    if (type == 0) return false;
    f.type = static_cast<std::uint8_t>(type);
    f.aliasLength = fieldLength(record.alias);
    if (f.aliasLength != 0) {
      if (!aliasFits(string_view(record.alias, f.aliasLength))) return false;
      aliased.emplace_back(p, quickHash(name));
    }
    const std::size_t t = tableOf(type);
    if (record.aliasOnly != 0 || t == kTableCount) continue;
    if (kTables[t].hasSerial) {
      if (record.ifaceData.asrlAttrs == nullptr) return false;
      f.systemNameLength = fieldLength(record.ifaceData.asrlAttrs->systemName);
      const string_view systemName(record.ifaceData.asrlAttrs->systemName, f.systemNameLength);
      if (!isPlainValue(systemName) || systemName.find('\n') != string_view::npos) return false;
    }
    ++entriesOf[t];
  }
  markRepeated(list, aliased, filed);

  // Compared first: a list written back as it was read copies nothing.
  Compare compare(st);
  compose(compare, list, filed, entriesOf, tcpip);
  bool anyDiffers = false;
  for (int s = 0; s < kSectionCount; ++s) {
    // A section that the file lacks or that the list empties would be
    // added or removed; the limit knows neither.
    if (compare.used(static_cast<Section>(s)) != st.present[s]) return false;
    st.differs[s] = st.present[s] && !compare.same(static_cast<Section>(s));
    anyDiffers = anyDiffers || st.differs[s];
  }
  if (anyDiffers) {
    Build build(st);
    compose(build, list, filed, entriesOf, tcpip);
  }
  st.modified = true;
  return true;
}

namespace {

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the file holds exactly the bytes that the open read, read in
// pieces that stay in the cache.
bool holds(int fd, const char* text, std::size_t size) {
  static char piece[64 * 1024];
  std::size_t at = 0;
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0) return false;
    if (n == 0) return at == size;
    if (static_cast<std::size_t>(n) > size - at || std::memcmp(piece, text + at, static_cast<std::size_t>(n)) != 0) {
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool Handle::close() {
  State& st = *state_;
  if (!st.modified) return true;
  const Fd dir(::open(st.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;
  // The save lock, as every program's save takes it.
  Fd lock(::openat(dir.get(), ("." + st.file + ".lock").c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // Under the lock: is the file still the one the open read? Its mode is
  // the new file's; a file with extended attributes (an access control
  // list) would need them copied, which the limit does not do.
  struct stat old {};
  {
    Fd target(::openat(dir.get(), st.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (target.get() < 0 || ::fstat(target.get(), &old) != 0 || !S_ISREG(old.st_mode)) return false;
    if (old.st_uid != ::geteuid() || ::flistxattr(target.get(), nullptr, 0) != 0) return false;
    if (!holds(target.get(), st.text, st.size)) return false;
  }
  const std::string temp = "." + st.file + ".limit-tmp";
  Fd out(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return false;
  bool ok = ::fchmod(out.get(), old.st_mode & 07777) == 0;
  bool anyDiffers = false;
  for (int s = 0; s < kSectionCount; ++s) anyDiffers = anyDiffers || st.differs[s];
  if (!anyDiffers) {
    ok = ok && writeAll(out.get(), st.text, st.size);
  } else {
    // The file's text with each differing section's entries replaced; the
    // blank line that ends a section stays.
    const char* from = st.text;
    for (const Section s : st.fileOrder) {
      if (!st.differs[s]) continue;
      ok = ok && writeAll(out.get(), from, static_cast<std::size_t>(st.bodyBegin[s] - from));
      ok = ok && writeAll(out.get(), st.newBody[s].data(), st.newBody[s].size());
      const char* end = st.bodyEnd[s];
      from = end - st.bodyBegin[s] >= 2 && end[-1] == '\n' && end[-2] == '\n' ? end - 1 : end;
    }
    ok = ok && writeAll(out.get(), from, static_cast<std::size_t>(st.text + st.size - from));
  }
  if (!ok || ::fsync(out.get()) != 0 || !out.close() ||
      ::renameat(dir.get(), temp.c_str(), dir.get(), st.file.c_str()) != 0) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return false;
  }
  ::fsync(dir.get());
  st.modified = false;
  return lock.close();
}

bool roundTrip(const std::string& path, CfgRsrcList& list) {
  list = CfgRsrcList{0, nullptr};
  Handle handle;
  if (!handle.open(path) || !handle.getResources(list)) return false;
  return handle.setResources(list) && handle.close();
}

bool ownsBlock(const CfgAsrlAttrs* block) {
  if (block >= blockTable && block < blockTable + CFG_ASRL_ATTR_BLOCKS) return true;
  for (const auto& chunk : blockChunks) {
    if (chunk && block >= chunk.get() && block < chunk.get() + kChunkBlocks) return true;
  }
  return false;
}

}  // namespace limit
