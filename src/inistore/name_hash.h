// The hash of section, key and alias names: SipHash-1-3 under a key drawn
// at random once per process. A file cannot be crafted so that its names
// collide, since whoever writes it cannot know the key: the indexes stay
// fast whatever a hand-edited or downloaded file holds.
#pragma once

#include <cstdint>
#include <string_view>

namespace inistore {

// The hash of the bytes of `s`, each passed through `fold` first.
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

template <class Fold>
std::uint32_t nameHash(std::string_view s, Fold fold) {
  const HashKey& key = nameHashKey();
  detail::SipState st{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
                      key.k1 ^ 0x7465646279746573ull};
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(fold(static_cast<unsigned char>(s[i + b]))) << (8 * b);
    st.absorb(m);
  }
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
  for (int b = 0; i + b < n; ++b) {
    last |= static_cast<std::uint64_t>(fold(static_cast<unsigned char>(s[i + b]))) << (8 * b);
  }
  st.absorb(last);
  st.v2 ^= 0xFF;
  st.round();
  st.round();
  st.round();
  const std::uint64_t h = st.v0 ^ st.v1 ^ st.v2 ^ st.v3;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace inistore
