#include "platform/win32/LargeBlocks.h"

#include <windows.h>

#include <cstdint>

namespace tw::platform::win32 {

namespace {

// The blocks handed out, so a pointer is known for one of them without
// reading memory around it. A resting widget holds a dozen (its pictures and
// each window's image); a full table sends further blocks to the heap.
constexpr int kSlots = 256;
void* blocks[kSlots];
// Constant-initialised: the table serves allocations made before main().
SRWLOCK lock = SRWLOCK_INIT;

// The system places each block at a multiple of its allocation granularity
// (64 KB); a pointer elsewhere is none of them.
bool mayBeBlock(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 0xFFFF) == 0; }

}  // namespace

void* allocateLargeBlock(std::size_t size) {
  void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!block) return nullptr;
  AcquireSRWLockExclusive(&lock);
  int slot = 0;
  while (slot < kSlots && blocks[slot]) ++slot;
  const bool kept = slot < kSlots && mayBeBlock(block);
  if (kept) blocks[slot] = block;
  ReleaseSRWLockExclusive(&lock);
  if (kept) return block;
  VirtualFree(block, 0, MEM_RELEASE);
  return nullptr;
}

bool freeLargeBlock(void* block) {
  if (!block || !mayBeBlock(block)) return false;
  AcquireSRWLockExclusive(&lock);
  int slot = 0;
  while (slot < kSlots && blocks[slot] != block) ++slot;
  if (slot < kSlots) blocks[slot] = nullptr;
  ReleaseSRWLockExclusive(&lock);
  if (slot == kSlots) return false;
  VirtualFree(block, 0, MEM_RELEASE);
  return true;
}

}  // namespace tw::platform::win32
