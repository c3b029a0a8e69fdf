// Soak: runs many refreshes, one after another (or a few at a time), in the
// headless host against loopback servers for the forecast and the location
// page, and compares the process's resident memory, threads and open file
// descriptors before and after. A worker that leaked a thread, a socket, a
// file handle or memory per refresh shows here after a thousand cycles.
//
//   tw_soak [--cycles N] [--overlap K] [--folder DIR]
//
// Exit status 0 when nothing grew and every refresh reported its end.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Settings.h"
#include "platform/headless/HeadlessUiHost.h"
#include "tests/unit/weather/RefreshFixtures.h"
#include "tools/soak/SoakServer.h"
#include "weather/Refresh.h"

namespace {

using namespace tw;

struct Footprint {
  long rssKb = 0;
  long threads = 0;
  long fds = 0;
};

long statusValue(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return -1;
}

long openFds() {
  long count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count - 1;  // the descriptor of the listing itself
}

Footprint measure() { return {statusValue("VmRSS"), statusValue("Threads"), openFds()}; }

// Counts the reports that reach the window.
class CountingUi final : public weather::RefreshUi {
 public:
  void refreshStarted() override { ++starts; }
  void cityFound(const std::string&) override { ++progress; }
  void forecastFetched() override { ++progress; }
  void refreshSucceeded(int) override { ++successes; }
  void refreshFailed() override { ++failures; }
  void refreshEnded() override { ++ends; }

  long starts = 0, ends = 0, successes = 0, failures = 0, progress = 0;
};

struct Plan {
  bool automatic;  // the city from the location page
  bool failing;    // the forecast service answers 404
};

Plan planOf(int cycle) { return {cycle % 4 == 3, cycle % 10 == 9}; }

}  // namespace

int main(int argc, char** argv) {
  int cycles = 1000;
  int overlap = 1;
  // tmpfs by default: every cache write is flushed, and a disk makes that the whole run time.
  std::string base = std::filesystem::exists("/dev/shm")
                         ? "/dev/shm"
                         : std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--cycles")
      cycles = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--overlap")
      overlap = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--folder")
      base = argv[i + 1];
  }
  const int warmUp = std::min(50, cycles);

  // Two data folders: one names a city, the other asks for IP location.
  const auto root = std::filesystem::path(base) / ("tw_soak_" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "city");
  std::filesystem::create_directories(root / "auto");
  const std::string cityFolder = (root / "city").string() + "/";
  const std::string autoFolder = (root / "auto").string() + "/";
  test::writeFile(cityFolder + "weatherConfig.ini", test::configText(test::kHangzhouGbk, "120"));
  test::writeFile(autoFolder + "weatherConfig.ini",
                  test::configText(std::string(core::kAutoCity), "120"));
  test::writeFile(cityFolder + "CacheInfo.ini", test::oldCacheText());
  test::writeFile(autoFolder + "CacheInfo.ini", test::oldCacheText());

  const int total = warmUp + cycles;
  soak::SoakServer forecastServer(test::okReply(test::forecastDocument(test::kHangzhouUtf8)));
  soak::SoakServer failingServer(test::kNotFoundReply);
  soak::SoakServer locationServer(test::okReply(test::locationPage(test::kHangzhouGbk)));

  platform::headless::HeadlessUiHost host;
  auto ui = std::make_shared<CountingUi>();
  auto run = [&](int from, int to) {
    for (int i = from; i < to; i += overlap) {
      for (int k = i; k < std::min(to, i + overlap); ++k) {
        const Plan plan = planOf(k);
        weather::startRefresh(
            host, ui,
            test::refreshSettings(plan.automatic ? autoFolder : cityFolder,
                                  plan.failing ? failingServer.host() : forecastServer.host(),
                                  locationServer.host()));
      }
      if (!test::waitForRefreshes(host)) {
        std::fprintf(stderr, "soak: a refresh did not end within a minute\n");
        std::exit(2);
      }
    }
  };
  // Threads end a moment after their last effect is counted, and a server
  // closes its side of the last connection a moment after the client did;
  // give them that moment.
  auto settle = [](long threads, long fds) {
    for (int i = 0; i < 500 && (statusValue("Threads") > threads || openFds() > fds); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };

  // The main thread and the three servers: what runs when no refresh does.
  const long idleThreads = statusValue("Threads");
  const long idleFds = openFds();
  run(0, warmUp);
  settle(idleThreads, idleFds);
  const Footprint before = measure();
  const auto started = std::chrono::steady_clock::now();
  run(warmUp, total);
  settle(before.threads, before.fds);
  const Footprint after = measure();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::filesystem::remove_all(root);

  std::printf("soak: %d refreshes after %d to warm up, %d at a time, %.1f s\n", cycles, warmUp,
              overlap, seconds);
  std::printf("requests served: %ld forecasts, %ld failures, %ld location pages\n",
              forecastServer.served(), failingServer.served(), locationServer.served());
  std::printf("reports: %ld started, %ld ended, %ld succeeded, %ld failed, %ld progress\n",
              ui->starts, ui->ends, ui->successes, ui->failures, ui->progress);
  std::printf("%-10s %10s %10s %10s\n", "", "before", "after", "change");
  std::printf("%-10s %10ld %10ld %+10ld\n", "RSS (kB)", before.rssKb, after.rssKb,
              after.rssKb - before.rssKb);
  std::printf("%-10s %10ld %10ld %+10ld\n", "threads", before.threads, after.threads,
              after.threads - before.threads);
  std::printf("%-10s %10ld %10ld %+10ld\n", "open fds", before.fds, after.fds,
              after.fds - before.fds);

  // Memory may move by allocator noise; a leak of even one kB per refresh
  // would pass a thousand kB.
  const bool grew =
      after.threads > before.threads || after.fds > before.fds || after.rssKb - before.rssKb > 1024;
  const bool counted = ui->starts == total && ui->ends == total;
  std::printf("%s\n", grew ? "GROWTH" : counted ? "no growth" : "REPORTS MISSING");
  return grew || !counted ? 1 : 0;
}
