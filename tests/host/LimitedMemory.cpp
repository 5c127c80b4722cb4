// The test process refuses any single allocation of 1 GiB or more, as a
// 32-bit process would refuse the size of an enormous registry value: the
// programs must treat that as a failed read, not end through an uncaught
// exception. A test can lower the limit and let a few big allocations
// through first (LimitedMemory.h). Every allocation function is replaced, so
// that memory is always taken and given back in matching pairs (malloc and
// free).
#include "LimitedMemory.h"

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kRefused = std::size_t{1} << 30;

std::size_t refused = kRefused;  // allocations this big or bigger...
int granted = 0;                 // ...are refused once this many have succeeded

void* Allocate(std::size_t size) noexcept {
  if (size >= refused) {
    if (granted == 0) return nullptr;
    --granted;
  }
  return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

namespace limited_memory {

void Limit(std::size_t size, int count) {
  refused = size;
  granted = count;
}

void Reset() { Limit(kRefused, 0); }

}  // namespace limited_memory

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
