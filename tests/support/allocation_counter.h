// Counts the allocations that the calling thread makes while a counter lives: the program's own
// real-time paths (a sound output's callback, its renderer) are run on the test's thread inside
// one, and must make none. Linked into a test binary, it replaces the global operator new.
#pragma once

#include <cstdint>

namespace test {

class CountedAllocations {
 public:
  CountedAllocations();
  ~CountedAllocations();
  CountedAllocations(const CountedAllocations&) = delete;
  CountedAllocations& operator=(const CountedAllocations&) = delete;
  // The allocations this thread has made since the counter began.
  uint64_t Count() const;
};

}  // namespace test
