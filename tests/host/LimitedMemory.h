// The memory of the record and cleanup test processes (LimitedMemory.cpp):
// by default every allocation of 1 GiB or more is refused.
#pragma once

#include <cstddef>

namespace limited_memory {

// Until Reset(): of the allocations of `size` bytes or more, the first
// `granted` succeed and every later one is refused, as in a process that can
// hold one copy of a big value but not a second.
void Limit(std::size_t size, int granted);
void Reset();

}  // namespace limited_memory
