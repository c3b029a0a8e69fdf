#pragma once

namespace tw::app {

// With TW_WAKEUP_LOG=<file> set, records every message that the user-interface
// thread takes from its queue (the thread wakes up once for each) and, at
// exit, writes one line per message: milliseconds since the start, the
// message number, its wParam, the class of its window and the window. The footprint script reads
// it to count the wake-ups of an idle minute. Without the variable it does nothing.
class WakeupLog {
 public:
  WakeupLog();
  ~WakeupLog();
  WakeupLog(const WakeupLog&) = delete;
  WakeupLog& operator=(const WakeupLog&) = delete;
};

}  // namespace tw::app
