// Refreshes and settings saves ended by a kill (SIGKILL; TerminateProcess on
// Windows: nothing runs after it), natively and under Wine.
//
//   tw_refresh_killer refresh <cache file> <v> <k> <in place>
//   tw_refresh_killer save <settings file> <v> <k> <in place>
//       One refresh storing document v (or one settings save of values v);
//       the process kills itself at the k-th point of the file layer's
//       writing (0: never). <in place> 1 makes the system refuse the swap, so
//       the journaled rewrite in place runs. Exit 0 when it got to the end.
//   tw_refresh_killer loop <cache file> <v> <in place> <key by key> <stretch us>
//       Refreshes documents v, v+1, ... until killed. <key by key> 1 writes
//       each refresh's keys one replacement at a time, as the widget did
//       before a refresh became one replacement (to show what the check
//       finds). <stretch us> pauses at each point of the writing, so more of
//       the random kills land inside a write.
//   tw_refresh_killer rounds [--rounds N] [--seed S] [--max-delay-ms D]
//                            [--in-place inject|hold] [--key-by-key]
//                            [--stretch-us U] [--folder F]
//       Starts `loop` N times and kills it after a random delay; after each
//       kill the cache must read as exactly one finished refresh's bytes (or
//       the template), and after the next start's settling the file itself
//       must hold those bytes with nothing left beside it. "hold" (Windows)
//       keeps the cache open without delete sharing, as another program can.
//       Prints one table row; exit 0 when nothing was mixed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Installer.h"
#include "platform/Environment.h"
#include "tests/unit/weather/KilledRefresh.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

namespace fs = tw::platform::fs;
namespace kr = tw::test::killed_refresh;

[[noreturn]] void dieNow() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  raise(SIGKILL);
#endif
  std::abort();
}

int killAt = 0;
int pointsSeen = 0;
int stretchUs = 0;

void countPoint(fs::WritePoint) {
  if (++pointsSeen == killAt) dieNow();
  if (stretchUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(stretchUs));
}

fs::Fault refuseSwap(fs::WriteStep step) {
  return step == fs::WriteStep::Replace ? fs::Fault::Refused : fs::Fault::None;
}

void setUp(int k, bool inPlace) {
  killAt = k;
  fs::setPointHook(countPoint);
  if (inPlace) fs::setFaultHook(refuseSwap);
}

// Today's key-by-key sequence: the keys of the finished refresh, each its
// own replacement, in the file's order (which is the order of writing).
void storeKeyByKey(const std::string& cache, const std::string& scratch, int v) {
  fs::replaceFile(scratch, fs::readFile(cache).value_or(""));
  kr::storeVersion(scratch, v);
  const std::string text = fs::readFile(scratch).value_or("");
  const tw::core::IniFile file(cache);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const auto eq = line.find('=');
    if (eq != std::string::npos) file.writeString("INFO", line.substr(0, eq), line.substr(eq + 1));
    at = end + 2;
  }
}

// ---- The parent's side of the rounds.

struct Child {
#ifdef _WIN32
  HANDLE process = nullptr;
#else
  pid_t pid = 0;
#endif
};

bool start(Child& child, const std::vector<std::string>& args) {
  const std::string self = tw::platform::executablePath();
#ifdef _WIN32
  auto wide = [](const std::string& gbk) {
    int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), out.data(), n);
    return out;
  };
  std::wstring command = L"\"" + wide(self) + L"\"";
  for (const std::string& arg : args) command += L" \"" + wide(arg) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  child.process = process.hProcess;
#else
  std::vector<std::string> texts{self};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  if (posix_spawn(&child.pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return false;
#endif
  return true;
}

void killAndWait(Child& child) {
#ifdef _WIN32
  TerminateProcess(child.process, 9);
  WaitForSingleObject(child.process, INFINITE);
  CloseHandle(child.process);
#else
  kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
#endif
}

std::vector<std::string> othersIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename() != "CacheInfo.ini")
      names.push_back(entry.path().filename().string());
  return names;
}

int rounds(int argc, char** argv) {
  int count = 300;
  unsigned seed = 2026;
  int maxDelayMs = 300;
  std::string inPlace;
  bool keyByKey = false;
  int stretch = 0;
  std::string base = std::filesystem::temp_directory_path().string();
#ifndef _WIN32
  if (std::filesystem::exists("/dev/shm")) base = "/dev/shm";
#endif
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--key-by-key") {
      keyByKey = true;
      continue;
    }
    ++i;
    if (flag == "--rounds") count = std::max(1, std::atoi(value));
    if (flag == "--seed") seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    if (flag == "--max-delay-ms") maxDelayMs = std::max(1, std::atoi(value));
    if (flag == "--in-place") inPlace = value;
    if (flag == "--folder") base = value;
    if (flag == "--stretch-us") stretch = std::max(0, std::atoi(value));
  }
  const auto top = std::filesystem::path(base) /
                   ("tw_refresh_kills_" + std::to_string(std::random_device{}() % 1000000));
  const auto data = top / "data";
  const auto scratch = top / "scratch";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(scratch);
  const std::string dataFolder = data.string() + "/";
  const std::string cache = dataFolder + "CacheInfo.ini";
  const std::string scratchCache = scratch.string() + "/CacheInfo.ini";
  tw::core::ExportResToFile("CacheInfo", tw::core::kResourceType, cache);
  const std::string templ = fs::readFile(cache).value_or("");

  // The exact bytes of each finished refresh, over the template.
  std::map<int, std::string> finished;
  auto expected = [&](int v) -> const std::string& {
    auto found = finished.find(v);
    if (found != finished.end()) return found->second;
    fs::replaceFile(scratchCache, templ);
    kr::storeVersion(scratchCache, v);
    return finished[v] = fs::readFile(scratchCache).value_or("");
  };

#ifdef _WIN32
  HANDLE holder = INVALID_HANDLE_VALUE;
  if (inPlace == "hold") {
    std::wstring path = data.wstring() + L"\\CacheInfo.ini";
    holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
#endif
  const bool inject = inPlace == "inject";

  std::mt19937 random(seed);
  int last = -1, advanced = 0, midWrite = 0, mixed = 0, notWhole = 0, leftOver = 0, stored = 0;
  std::vector<std::string> problems;
  const auto began = std::chrono::steady_clock::now();
  for (int round = 0; round < count; ++round) {
    Child child;
    if (!start(child, {"loop", cache, std::to_string(last + 1), inject ? "1" : "0",
                       keyByKey ? "1" : "0", std::to_string(stretch)})) {
      std::fprintf(stderr, "refresh_killer: cannot start the child\n");
      return 2;
    }
    const int delay = std::uniform_int_distribution<int>(0, maxDelayMs)(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    killAndWait(child);

    // What a reader sees now: the template or one finished refresh, whole.
    const std::string seen = fs::readFile(cache).value_or("<unreadable>");
    const int v = kr::versionOf(seen);
    const bool whole = v < 0 ? seen == templ : seen == expected(v);
    if (!whole) {
      ++mixed;
      if (problems.size() < 10)
        problems.push_back("round " + std::to_string(round) + ": a mix (city of version " +
                           std::to_string(v) + ")");
    }
    if (v > last) {
      ++advanced;
      stored += v - last;
    }
    // A temporary file or a journal left beside the cache: killed mid-write.
    if (!othersIn(data).empty()) ++midWrite;
    // The next start: journals settled, stale temporaries gone; the file
    // itself now holds what readers saw, and nothing else is left.
    tw::core::settleJournals(dataFolder);
    tw::core::removeStaleTemporaries(dataFolder);
    if (whole && kr::rawBytes(cache) != seen) {
      ++notWhole;
      if (problems.size() < 10)
        problems.push_back("round " + std::to_string(round) + ": settling changed the version");
    }
    leftOver += static_cast<int>(othersIn(data).size());
    last = std::max(last, whole ? v : kr::versionOf(seen));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
#ifdef _WIN32
  if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
#endif
  std::filesystem::remove_all(top);

#ifdef _WIN32
  const char* platformName = "Windows build";
#else
  const char* platformName = "Linux";
#endif
  const std::string path = keyByKey            ? "key by key (before)"
                           : inPlace.empty()   ? "one replacement"
                           : inPlace == "hold" ? "in place: file held by another program"
                                               : "in place: swap refused";
  const std::string kill =
      "random 0-" + std::to_string(maxDelayMs) + " ms" +
      (stretch > 0 ? ", " + std::to_string(stretch) + " us per write point" : "");
  std::printf("| %s | %s | %s | %d | %d | %d | %d | %d | %d | %d |\n", platformName, path.c_str(),
              kill.c_str(), count, advanced, stored, midWrite, mixed, notWhole, leftOver);
  for (const std::string& problem : problems) std::printf("  %s\n", problem.c_str());
  std::fprintf(stderr, "%.1f s\n", seconds);
  return mixed == 0 && notWhole == 0 && leftOver == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "rounds") return rounds(argc, argv);
  if (argc < 6 && mode != "loop") return 2;
  const std::string path = argv[2];
  const int v = std::atoi(argv[3]);
  if (mode == "refresh" || mode == "save") {
    setUp(std::atoi(argv[4]), std::atoi(argv[5]) != 0);
    // The settings file's folder, ending with its separator as the data folder does.
    const std::string_view settingsName = "weatherConfig.ini";
    if (mode == "refresh")
      kr::storeVersion(path, v);
    else if (path.size() > settingsName.size())
      kr::saveVersion(path.substr(0, path.size() - settingsName.size()), v);
    return 0;
  }
  if (mode == "loop" && argc >= 7) {
    setUp(0, std::atoi(argv[4]) != 0);
    stretchUs = std::atoi(argv[6]);
    const bool keyByKey = std::atoi(argv[5]) != 0;
    // Beside the data folder, never in it: the rounds count what a kill leaves there.
    const auto scratchFolder =
        std::filesystem::path(fs::nativePath(path)).parent_path().parent_path() / "child";
    const std::string scratch = scratchFolder.string() + "/";
    if (keyByKey) std::filesystem::create_directories(scratchFolder);
    for (int n = v;; ++n) {
      if (keyByKey)
        storeKeyByKey(path, scratch + "CacheInfo.ini", n);
      else
        kr::storeVersion(path, n);
    }
  }
  return 2;
}
