#pragma once

#include <cstdint>

namespace tw::platform::linux_session {

// Hands back the pages an idle program can do without and get again at no
// loss: the heap's free pages (malloc_trim) and the pages of the program's
// and its libraries' segments that are never written (code and read-only
// data, mapped from their files), which come back from the page cache with
// a soft fault if used again. Done once each time the program comes to rest
// (EventLoop::setRestHook), never periodically: at rest nothing touches them,
// and a periodic trim would only drop the pages the next wake-up needs.
void releaseUnusedPages();

// How long the loop must have done nothing before that.
inline constexpr uint32_t kRestMs = 10000;

}  // namespace tw::platform::linux_session
