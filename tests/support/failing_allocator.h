// The test build's nothrow allocation, which a test makes fail: the branches
// that a null from `new (std::nothrow)` takes are reached in the tests, as
// kavro's run ends on any other allocation failure (its new_handler shows
// message 3).
#pragma once

namespace kavro::test {

// From the `count`-th nothrow allocation on (0: the next), every one fails;
// a negative count lets them all succeed again.
void fail_nothrow_allocations_from(long count);
// True when a nothrow allocation failed since the last call of the above.
bool nothrow_allocation_failed();
// Counts this nothrow allocation; true when it is to fail.
bool fail_this_one();

}  // namespace kavro::test
