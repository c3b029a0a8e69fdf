#pragma once

#include <cstddef>

namespace tw::platform::win32 {

// Large memory blocks taken straight from the system's pages and given back
// to it when freed. The C runtime's heap keeps what is freed for later use:
// a composed frame's layers and a decoded picture's scratch, each hundreds of
// kilobytes, would stay in the resting widget's memory as free heap. The
// program routes its allocations of kLargeBlock bytes and more here.
constexpr std::size_t kLargeBlock = 64 * 1024;

// A block of `size` bytes (zero-filled), aligned to 64 KB; null when the
// system has no memory for it or the table of blocks is full (the caller
// then takes it from the heap).
void* allocateLargeBlock(std::size_t size);

// Gives back a block allocateLargeBlock made and returns true; false, with
// nothing done, for any other pointer (one from the heap).
bool freeLargeBlock(void* block);

}  // namespace tw::platform::win32
