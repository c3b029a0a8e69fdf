// A refresh and a settings save killed at every point of their writing, one
// kill per point in turn (after point 1, 2, ... until the child gets to its
// end): readers then find the previous version or the new one, never a mix
// and never a torn file; after the next start's settling the file itself
// holds that version and nothing is left beside it. On the atomic path and on
// the journaled rewrite in place (the swap refused; under Wine also a real
// refusal: another program holds the file without sharing its deletion).

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "core/Installer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SourceDir.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/weather/KilledRefresh.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tw::weather {
namespace {

namespace fs = platform::fs;
namespace kr = test::killed_refresh;

std::set<std::string> namesIn(const test::TempFolder& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.native()))
    names.insert(entry.path().filename().string());
  return names;
}

enum class Road { Atomic, SwapRefused, HeldOpen };

// Another program's handle on the file that shares no deletion (Windows):
// the file can then only be written in place.
struct FileHolder {
#ifdef _WIN32
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileHolder(const test::TempFolder& dir, const std::string& name, bool hold) {
    if (!hold) return;
    const std::wstring path =
        dir.native().wstring() + L"\\" + std::filesystem::path(name).wstring();
    handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~FileHolder() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
#else
  FileHolder(const test::TempFolder&, const std::string&, bool) {}
#endif
};

struct KillTally {
  int points = 0;  // where the child could be killed
  int old = 0, fresh = 0;
};

// Kills `mode` ("refresh" or "save") writing version 7 over `before` at each
// point in turn, checking every kill.
KillTally killAtEveryPoint(const std::string& mode, const std::string& name,
                           const std::string& before, const std::string& after, Road road) {
  KillTally outcome;
  for (int k = 1; k < 40; ++k) {
    SCOPED_TRACE("killed at point " + std::to_string(k));
    test::TempFolder dir;
    dir.write(name, before);
    test::ChildExit child;
    {
      FileHolder holder(dir, name, road == Road::HeldOpen);
      child = test::runSibling("tw_refresh_killer", {mode, dir.file(name), "7", std::to_string(k),
                                                     road == Road::SwapRefused ? "1" : "0"});
    }
    EXPECT_TRUE(child.ended);
    if (child.status == 2) {
      ADD_FAILURE() << "the child refused its arguments";
      return outcome;
    }
    if (child.status == 0) {  // no point k: it got to the end
      EXPECT_EQ(dir.read(name), after);
      EXPECT_EQ(namesIn(dir), std::set<std::string>{name});
      outcome.points = k - 1;
      return outcome;
    }
    const std::string seen = fs::readFile(dir.file(name)).value_or("<unreadable>");
    EXPECT_TRUE(seen == before || seen == after) << "neither version:\n" << seen;
    (seen == before ? outcome.old : outcome.fresh) += 1;
    // The next start.
    core::settleJournals(dir.path());
    core::removeStaleTemporaries(dir.path());
    EXPECT_EQ(kr::rawBytes(dir.file(name)), seen) << "the file itself after the next start";
    EXPECT_EQ(namesIn(dir), std::set<std::string>{name});
  }
  ADD_FAILURE() << "the child never got to its end";
  return outcome;
}

// Points of one replacement: the temporary written, the file named. Of the
// journaled rewrite: the refused swap's temporary, the journal's temporary,
// the journal named, room taken, half written, all written, journal removed.
constexpr int kAtomicPoints = 2;
constexpr int kJournaledPoints = 7;

std::vector<Road> roads() {
#ifdef _WIN32
  return {Road::Atomic, Road::SwapRefused, Road::HeldOpen};
#else
  return {Road::Atomic, Road::SwapRefused};
#endif
}

TEST(KillPoint, ARefreshKilledAtEveryWritePointLeavesThePreviousCacheOrTheNew) {
  // The template, then document 7 with every part; the expected bytes come
  // from the same store run to its end.
  test::TempFolder scratch;
  core::ExportResToFile("CacheInfo", core::kResourceType, scratch.file("CacheInfo.ini"));
  const std::string before = scratch.read("CacheInfo.ini");
  kr::storeVersion(scratch.file("CacheInfo.ini"), 7);
  const std::string after = scratch.read("CacheInfo.ini");
  ASSERT_NE(before, after);
  for (Road road : roads()) {
    SCOPED_TRACE("road " + std::to_string(static_cast<int>(road)));
    KillTally o = killAtEveryPoint("refresh", "CacheInfo.ini", before, after, road);
    EXPECT_EQ(o.points, road == Road::Atomic ? kAtomicPoints : kJournaledPoints);
    EXPECT_GT(o.old, 0);
    EXPECT_GT(o.fresh, 0);
  }
}

TEST(KillPoint, ASettingsSaveKilledAtEveryWritePointLeavesTheOldSettingsOrTheNew) {
  test::TempFolder scratch;
  scratch.write("weatherConfig.ini", kr::settingsSeed());
  kr::saveVersion(scratch.path(), 7);
  const std::string after = scratch.read("weatherConfig.ini");
  ASSERT_NE(after, kr::settingsSeed());
  for (Road road : roads()) {
    SCOPED_TRACE("road " + std::to_string(static_cast<int>(road)));
    KillTally o = killAtEveryPoint("save", "weatherConfig.ini", kr::settingsSeed(), after, road);
    EXPECT_EQ(o.points, road == Road::Atomic ? kAtomicPoints : kJournaledPoints);
    EXPECT_GT(o.old, 0);
    EXPECT_GT(o.fresh, 0);
  }
}

// A finished refresh leaves exactly the bytes its keys written one
// replacement at a time left before: the served 杭州 fixture and a document
// with every part, over the template, over no file, and over a hand-edited
// cache (keys out of order, a key twice, lower case, a section before [INFO]).
TEST(KillPoint, AFinishedRefreshLeavesTheBytesOfItsKeysWrittenOneByOne) {
  const std::string fixture =
      kr::rawBytes(std::string(test::sourceDir()) + "/tests/e2e/fixtures/data/101210101.html")
          .value_or("");
  ASSERT_FALSE(fixture.empty());
  test::TempFolder templ;
  core::ExportResToFile("CacheInfo", core::kResourceType, templ.file("CacheInfo.ini"));
  const std::optional<std::string> seeds[] = {
      templ.read("CacheInfo.ini"),
      std::nullopt,
      "[OTHER]\r\ncity=x\r\n[info]\r\nweek=a\r\nCITY=b\r\ncity=c\r\nnow_temp=1\r\n\r\n",
  };
  for (const std::string& document : {fixture, kr::document(7)}) {
    // The keys of one refresh in the order of writing: what it leaves in a new file.
    test::TempFolder order;
    StoreRefresh(parseForecastDocument(document), core::IniFile(order.file("CacheInfo.ini")));
    const std::string writes = order.read("CacheInfo.ini");
    for (const auto& seed : seeds) {
      SCOPED_TRACE(seed.value_or("no file"));
      test::TempFolder once, oneByOne;
      if (seed) {
        once.write("CacheInfo.ini", *seed);
        oneByOne.write("CacheInfo.ini", *seed);
      }
      StoreRefresh(parseForecastDocument(document), core::IniFile(once.file("CacheInfo.ini")));
      const core::IniFile file(oneByOne.file("CacheInfo.ini"));
      std::size_t at = writes.find("\r\n") + 2;  // past "[INFO]"
      int keys = 0;
      while (at < writes.size()) {
        const std::size_t end = writes.find("\r\n", at);
        const std::string line = writes.substr(at, end - at);
        file.writeString("INFO", line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
        ++keys;
        at = end + 2;
      }
      EXPECT_EQ(keys, document == fixture ? 24 : 40);
      EXPECT_EQ(once.read("CacheInfo.ini"), oneByOne.read("CacheInfo.ini"));
    }
  }
}

}  // namespace
}  // namespace tw::weather
