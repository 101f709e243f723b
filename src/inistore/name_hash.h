// SPDX-License-Identifier: MIT
// The hash of section, key and alias names: SipHash-1-3 under a key drawn
// at random once per process. A file cannot be crafted so that its names
// collide, since whoever writes it cannot know the key: the indexes stay
// fast whatever a hand-edited or downloaded file holds.
#pragma once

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

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace detail

// Eight bytes as one word, the first in the lowest bits.
inline std::uint64_t loadWord(const char* p, std::size_t n) {
  unsigned char bytes[8] = {};
  if (n != 0) std::memcpy(bytes, p, n);  // an empty name may have no bytes at all
  std::uint64_t word = 0;
  for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[b];
  return word;
}

// ASCII upper case to lower case in all eight bytes of a word at once.
inline std::uint64_t foldWord(std::uint64_t x) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t low7 = x & ~kHigh;
  const std::uint64_t aboveZ = low7 + 0x2525252525252525ull;  // high bit set where the byte is above 'Z'
  const std::uint64_t fromA = low7 + 0x3f3f3f3f3f3f3f3full;   // high bit set where it is 'A' or above
  const std::uint64_t upper = ~x & kHigh & (fromA ^ aboveZ);
  return x | (upper >> 2);
}

struct NoFold {
  std::uint64_t operator()(std::uint64_t word) const { return word; }
};
struct AsciiFold {
  std::uint64_t operator()(std::uint64_t word) const { return foldWord(word); }
};

template <class Fold>
std::uint32_t nameHash(std::string_view s, Fold fold) {
  const HashKey& key = nameHashKey();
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

}  // namespace inistore
