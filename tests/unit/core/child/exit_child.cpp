// Started by the file tests: returns from main while a detached thread is
// writing the cache, as the widget's process ends while an abandoned refresh
// worker stores a forecast. The thread goes on writing while the process
// destroys its static objects; the process must still end cleanly and leave
// the file whole.
//
//   tw_exit_child <cache file>   write until the process ends, exit code 0
//   tw_exit_child                end at once (a process id that is gone)

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/IniFile.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> writes{0};

void keepWriting(std::string path) {
  const tw::core::IniFile cache(std::move(path));
  for (int i = 0;; ++i) {
    cache.writeString("INFO", "weather_" + std::to_string(i % 4 + 1), "round " + std::to_string(i));
    writes.fetch_add(1);
  }
}

// Registered before the file layer's first use, so it runs after the static
// objects that use made are destroyed: the writer then meets whatever the
// exit left of them for a few more writes.
void letTheWriterGoOn() {
  const int seen = writes.load();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (writes.load() < seen + 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  std::atexit(letTheWriterGoOn);
  std::thread(keepWriting, std::string(argv[1])).detach();
  while (writes.load() < 3) std::this_thread::sleep_for(1ms);
  return 0;
}
