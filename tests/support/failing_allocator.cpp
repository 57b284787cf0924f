#include "support/failing_allocator.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace kavro::test {
namespace {

std::atomic<long> left{-1};
std::atomic<bool> failed{false};

}  // namespace

void fail_nothrow_allocations_from(long count) {
  left = count;
  failed = false;
}

bool nothrow_allocation_failed() { return failed; }

// True when this nothrow allocation is to fail.
bool fail_this_one() {
  const long n = left;
  if (n == 0) {
    failed = true;
    return true;
  }
  if (n > 0) left = n - 1;
  return false;
}

}  // namespace kavro::test

// Through the ordinary operators new, so that the sanitizers pair each with
// its ordinary delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (kavro::test::fail_this_one()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (kavro::test::fail_this_one()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept { ::operator delete(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { ::operator delete[](pointer); }
