#pragma once

namespace tw::platform {

// Called by a short-lived thread of the program (a refresh, a proxy lookup)
// as its last act: hands the pages of its stack below the caller's frame
// back to the system. Wine clears about a megabyte of every new thread's
// stack and releases an ended thread's stack only when the next thread ends,
// so the last worker's stack would otherwise stay in the resting widget's
// memory until the next refresh. Where the system frees a thread's stack as
// it ends (Windows, the C library on Linux), this costs a few calls.
void releaseUnusedStack();

}  // namespace tw::platform
