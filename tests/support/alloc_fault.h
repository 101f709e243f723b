// SPDX-License-Identifier: MIT
// Failing one chosen allocation: the program's operator new counts the
// allocations made while armed and throws std::bad_alloc at the chosen one.
#pragma once

namespace testing_support {

// Arms the hook: allocation number `n` from now on (0 is the next) fails,
// and every one after it succeeds again.
void failAllocation(long n);
// Disarms the hook; returns whether the chosen allocation was reached.
bool disarmAllocationFault();

// Arms on construction, disarms on destruction.
class AllocationFault {
 public:
  explicit AllocationFault(long n) { failAllocation(n); }
  ~AllocationFault() { disarmAllocationFault(); }
  // Whether the chosen allocation was reached (and so failed).
  bool reached();
  AllocationFault(const AllocationFault&) = delete;
  AllocationFault& operator=(const AllocationFault&) = delete;
};

}  // namespace testing_support
