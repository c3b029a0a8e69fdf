#include "platform/ThreadStack.h"

#include <windows.h>

#include <cstdint>

namespace tw::platform {

namespace {
// Left alone below the caller's frame: this function's own frame and what
// the system calls below use while the reset runs, with ample room.
constexpr std::uintptr_t kKeep = 64 * 1024;
constexpr std::uintptr_t kPage = 4096;

const NT_TIB& threadInformation() {
  // GCC 12 takes the 32-bit segment read behind NtCurrentTeb for an access
  // to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  return *reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
#pragma GCC diagnostic pop
}
}  // namespace

void releaseUnusedStack() {
  volatile char here = 0;
  const auto sp = reinterpret_cast<std::uintptr_t>(&here);
  // The stack's committed pages run from its limit (above the guard page)
  // up to its base; nothing below the limit is touched.
  const NT_TIB& tib = threadInformation();
  const auto limit = reinterpret_cast<std::uintptr_t>(tib.StackLimit);
  const auto base = reinterpret_cast<std::uintptr_t>(tib.StackBase);
  if (sp <= limit || sp >= base || sp - limit <= kKeep) return;
  const std::uintptr_t end = (sp - kKeep) & ~(kPage - 1);
  const std::uintptr_t start = (limit + kPage - 1) & ~(kPage - 1);
  if (start >= end) return;
  // Marked as holding nothing of interest: Wine drops the pages at once.
  // Should the stack grow back into them they hold zeros or old bytes,
  // which a stack below its frame never relies on.
  VirtualAlloc(reinterpret_cast<void*>(start), end - start, MEM_RESET, PAGE_READWRITE);
}

}  // namespace tw::platform
