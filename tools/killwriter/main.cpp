// Killed writer: a child process writes the settings file without pause and
// is killed (SIGKILL) at a random moment, round after round; after each kill
// the file must be whole, and the temporary file a kill may leave between
// writing and naming it must go at the next start's clean-up. Native only.
//
//   tw_killwriter [--rounds N] [--seed S] [--max-delay-us U] [--folder DIR]
//
// Exit status 0 when the file was whole after every kill and every
// temporary left behind was removed.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "platform/FileSystem.h"
#include "tests/unit/core/KilledWriter.h"

namespace {

namespace kw = tw::test::killed_writer;

int temporariesIn(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename().string() != kw::kFileName;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 500;
  unsigned seed = 12345;
  int maxDelayUs = 20000;
  // tmpfs by default, like the soak: every write is flushed, and on a disk
  // the flushes leave the writer few whole writes between two kills.
  std::string base = std::filesystem::exists("/dev/shm")
                         ? "/dev/shm"
                         : std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--seed")
      seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (flag == "--max-delay-us")
      maxDelayUs = std::max(0, std::atoi(argv[i + 1]));
    else if (flag == "--folder")
      base = argv[i + 1];
  }

  const auto folder = std::filesystem::path(base) / ("tw_killwriter_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string dataFolder = folder.string() + "/";
  const std::string path = dataFolder + kw::kFileName;
  if (!tw::platform::fs::replaceFile(path, kw::seed())) {
    std::fprintf(stderr, "killwriter: cannot write %s\n", path.c_str());
    return 2;
  }

  std::mt19937 random(seed);
  int whole = 0, leftBehind = 0, removed = 0;
  std::vector<int> writesDone;
  std::vector<std::string> problems;
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    const int delay = std::uniform_int_distribution<int>(0, maxDelayUs)(random);
    if (!kw::killWriterAfter(path, delay)) {
      std::fprintf(stderr, "killwriter: cannot start a writer\n");
      return 2;
    }
    const std::string problem = kw::problemWith(path);
    if (problem.empty())
      ++whole;
    else
      problems.push_back("round " + std::to_string(round) + ": " + problem);
    // formLeft counts the writer's rounds: how far it got before the kill.
    writesDone.push_back(tw::core::IniFile(path).readInteger("CONFIG", "formLeft", -1));
    leftBehind += temporariesIn(folder);
    removed += tw::platform::fs::removeStaleTemporaries(dataFolder, {kw::kFileName});
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int remaining = temporariesIn(folder);
  std::filesystem::remove_all(folder);

  std::sort(writesDone.begin(), writesDone.end());
  std::printf("killwriter: %d kills of a writing child, delays 0 to %d us (seed %u), %.1f s\n",
              rounds, maxDelayUs, seed, seconds);
  std::printf("file whole after the kill: %d of %d\n", whole, rounds);
  for (const std::string& problem : problems) std::printf("  %s\n", problem.c_str());
  std::printf("writer's progress when killed (formLeft): min %d, median %d, max %d\n",
              writesDone.front(), writesDone[writesDone.size() / 2], writesDone.back());
  std::printf("temporary files left by a kill: %d; removed by the clean-up: %d; remaining: %d\n",
              leftBehind, removed, remaining);
  const bool ok = whole == rounds && removed == leftBehind && remaining == 0;
  std::printf("%s\n", ok ? "all whole" : "FAILED");
  return ok ? 0 : 1;
}
