// The program's allocations: blocks of 64 KB and more (composed images,
// drawing layers, decoded pictures) come from the system's pages and go back
// to the system when freed; smaller ones from the C runtime's heap, as
// before. Defined here, the linker takes these instead of the runtime's own;
// the runtime's array and non-throwing forms call them.
#include <cstdlib>
#include <new>

#include "platform/win32/LargeBlocks.h"

void* operator new(std::size_t size) {
  if (size >= tw::platform::win32::kLargeBlock)
    if (void* block = tw::platform::win32::allocateLargeBlock(size)) return block;
  for (;;) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* p) noexcept {
  if (!tw::platform::win32::freeLargeBlock(p)) std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
