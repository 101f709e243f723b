// SPDX-License-Identifier: MIT
// The hash of section, key and alias names: SipHash-1-3 under a key drawn
// at random once per process (on a 32-bit target HalfSipHash-1-3, its form
// of 32-bit words, whose state fits the registers there). A file cannot be
// crafted so that its names collide, since whoever writes it cannot know
// the key: the indexes stay fast whatever a hand-edited or downloaded file
// holds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace inistore {

// The hash of the bytes of `s`, eight at a time passed through `fold`
// first (NoFold, AsciiFold).
template <class Fold>
std::uint32_t nameHash(std::string_view s, Fold fold);

struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;
};
// The process's key, drawn on first use.
const HashKey& nameHashKey();

namespace detail {

// One state of the construction, on words of W with the rotations of its
// round: SipHash on 64-bit words, HalfSipHash on 32-bit ones.
template <class W, int R1, int R2, int R3, int R4, int R5, int R6>
struct SipStateOf {
  W v0, v1, v2, v3;
  static constexpr W rotl(W x, int b) { return static_cast<W>((x << b) | (x >> (8 * sizeof(W) - b))); }
  void round() {
    v0 += v1;
    v1 = rotl(v1, R1);
    v1 ^= v0;
    v0 = rotl(v0, R2);
    v2 += v3;
    v3 = rotl(v3, R3);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, R4);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, R5);
    v1 ^= v2;
    v2 = rotl(v2, R6);
  }
  void absorb(W m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};
using SipState = SipStateOf<std::uint64_t, 13, 32, 16, 21, 17, 32>;
using HalfSipState = SipStateOf<std::uint32_t, 5, 16, 8, 7, 13, 16>;

}  // namespace detail

// Four bytes as a number, the first in the lowest bits.
inline std::uint32_t loadLittle32(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  } else {
    unsigned char b[4];
    std::memcpy(b, p, 4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
}

// The n bytes at p (at most eight) as one word, the first in the lowest
// bits, zero above them. Only those n bytes are read, in 32-bit pieces
// that overlap rather than byte by byte or through a library copy, so that
// a 32-bit target too does it in a few registers.
inline std::uint64_t loadWord(const char* p, std::size_t n) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (n >= 4) {
    low = loadLittle32(p);
    if (n > 4) high = loadLittle32(p + n - 4) >> (8 * (8 - n));
  } else if (n != 0) {
    const auto byte = [p](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    low = byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
  }
  return static_cast<std::uint64_t>(high) << 32 | low;
}

// The n bytes at p (at most four) as one word, as loadWord does.
inline std::uint32_t loadWord32(const char* p, std::size_t n) {
  if (n >= 4) return loadLittle32(p);
  if (n == 0) return 0;
  const auto byte = [p](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

// ASCII upper case to lower case in every byte of a word at once. No byte
// carries into the next, so a 64-bit word can be done as two 32-bit ones.
template <class W>
constexpr W foldBytes(W x) {
  constexpr W kOnes = static_cast<W>(~W{0} / 0xFF);
  constexpr W kHigh = static_cast<W>(kOnes * 0x80);
  const W low7 = x & ~kHigh;
  const W aboveZ = low7 + static_cast<W>(kOnes * 0x25);  // high bit set where the byte is above 'Z'
  const W fromA = low7 + static_cast<W>(kOnes * 0x3f);   // high bit set where it is 'A' or above
  const W upper = ~x & kHigh & (fromA ^ aboveZ);
  return x | (upper >> 2);
}
inline std::uint64_t foldWord(std::uint64_t x) {
  if constexpr (sizeof(std::size_t) < 8) {
    return static_cast<std::uint64_t>(foldBytes(static_cast<std::uint32_t>(x >> 32))) << 32 |
           foldBytes(static_cast<std::uint32_t>(x));
  } else {
    return foldBytes(x);
  }
}

struct NoFold {
  std::uint64_t operator()(std::uint64_t word) const { return word; }
  std::uint32_t operator()(std::uint32_t word) const { return word; }
};
struct AsciiFold {
  std::uint64_t operator()(std::uint64_t word) const { return foldWord(word); }
  std::uint32_t operator()(std::uint32_t word) const { return foldBytes(word); }
};

template <class Fold>
std::uint32_t nameHash(std::string_view s, Fold fold) {
  const HashKey& key = nameHashKey();
  if constexpr (sizeof(std::size_t) < 8) {
    const auto k0 = static_cast<std::uint32_t>(key.k0);
    const auto k1 = static_cast<std::uint32_t>(key.k1);
    detail::HalfSipState st{k0, k1, k0 ^ 0x6c796765u, k1 ^ 0x74656462u};
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) st.absorb(fold(loadLittle32(s.data() + i)));
    st.absorb(fold(loadWord32(s.data() + i, n - i)) | (static_cast<std::uint32_t>(n & 0xFF) << 24));
    st.v2 ^= 0xFF;
    st.round();
    st.round();
    st.round();
    return st.v1 ^ st.v3;
  } else {
    detail::SipState st{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
                        key.k1 ^ 0x7465646279746573ull};
    const std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) st.absorb(fold(loadWord(s.data() + i, 8)));
    st.absorb(fold(loadWord(s.data() + i, n - i)) | (static_cast<std::uint64_t>(n & 0xFF) << 56));
    st.v2 ^= 0xFF;
    st.round();
    st.round();
    st.round();
    const std::uint64_t h = st.v0 ^ st.v1 ^ st.v2 ^ st.v3;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
}

}  // namespace inistore
