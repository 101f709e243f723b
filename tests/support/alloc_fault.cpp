// SPDX-License-Identifier: MIT
#include "alloc_fault.h"

#include <cstdlib>
#include <new>

namespace testing_support {
namespace {

// Plain globals: the hook must not allocate, and the tests run on one thread.
bool armed = false;
// Stays true once the fault has fired, so the hook neither counts nor throws again until
// failAllocation clears it. Disarming leaves it alone, which is why reached() still answers
// afterwards.
bool reachedTarget = false;
long remaining = 0;

void* allocate(std::size_t size) {
  if (armed && !reachedTarget) {
    // With failAllocation(2), two allocations take the count from 2 to 0 and the third throws.
    if (remaining == 0) {
      reachedTarget = true;
      throw std::bad_alloc();
    }
    --remaining;
  }
  // malloc(0) may return null, which the next line would take for exhausted memory.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void failAllocation(long n) {
  remaining = n;
  reachedTarget = false;
  armed = true;
}

bool disarmAllocationFault() {
  armed = false;
  return reachedTarget;
}

bool AllocationFault::reached() { return reachedTarget; }

}  // namespace testing_support

void* operator new(std::size_t size) { return testing_support::allocate(size); }
void* operator new[](std::size_t size) { return testing_support::allocate(size); }
// Shares the count with the throwing forms. The exception must be caught here, since leaving a
// noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return testing_support::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return testing_support::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
// Memory from the operators above comes from malloc, so each form of delete must use free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
