// SPDX-License-Identifier: MIT
// A fingerprint of a file's bytes: their number and a 64-bit hash of them,
// taken piece by piece. A save compares the file it finds under the lock
// with the one its handle loaded by this, so that a change that another
// program made is seen whatever the file's dates and identity say.
#pragma once

#include <cstdint>
#include <string_view>

namespace inistore {

struct ContentPrint {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const ContentPrint&) const = default;
};

// Hashes bytes given in pieces of any size; the result does not depend on
// where the pieces end.
class ContentHasher {
 public:
  ContentHasher();
  void add(std::string_view bytes);
  ContentPrint finish() const;

 private:
  void stripe(const unsigned char* p);
  std::uint64_t lanes_[4];
  unsigned char pending_[32];
  std::size_t pendingSize_ = 0;
  std::uint64_t size_ = 0;
};

ContentPrint contentPrint(std::string_view bytes);

}  // namespace inistore
