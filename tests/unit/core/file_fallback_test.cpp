// Whole-file replacement and its fallback: when the system refuses the
// temporary file or the swap (as a folder that takes no new names, a reader
// that shares no delete or file virtualization can), the bytes are written
// over the file in place, so the write is not lost; a full disk never falls
// back, so it cannot tear the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "core/Error.h"
#include "core/IniFile.h"
#include "platform/FileSystemCommon.h"
#include "tests/unit/platform/TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = tw::platform::fs;
using fs::Fault;
using fs::WriteStep;

// The faults the seam injects, one per step; set for the life of the object.
struct Faults {
  static inline Fault temporary = Fault::None;
  static inline Fault replace = Fault::None;
  static inline Fault inPlace = Fault::None;
  static inline Fault journal = Fault::None;
  static inline int inPlaceRuns = 0;

  Faults(Fault t, Fault r, Fault i, Fault j = Fault::None) {
    temporary = t;
    replace = r;
    inPlace = i;
    journal = j;
    inPlaceRuns = 0;
    previous_ = fs::setFaultHook([](WriteStep step) {
      switch (step) {
        case WriteStep::Temporary:
          return temporary;
        case WriteStep::Replace:
          return replace;
        case WriteStep::Journal:
          return journal;
        case WriteStep::InPlace:
          ++inPlaceRuns;
          return inPlace;
      }
      return Fault::None;
    });
  }
  ~Faults() { fs::setFaultHook(previous_); }
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;

 private:
  fs::FaultHook previous_;
};

std::set<std::string> namesIn(const tw::test::TempFolder& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.native()))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(FileFallback, RefusedStepsWriteInPlaceOtherFailuresLeaveTheOldFile) {
  constexpr Fault N = Fault::None, R = Fault::Refused, D = Fault::DiskFull;
  struct Case {
    const char* what;
    Fault temporary, replace, inPlace, journal;
    bool existing;  // the file is there before the write
    bool written;   // replaceFile succeeds with the new bytes
    bool inPlaceRun;
  } cases[] = {
      {"no fault: the atomic path", N, N, N, N, true, true, false},
      {"temporary file refused: the bare rewrite", R, N, N, N, true, true, true},
      {"replacing refused: journal, then rewrite", N, R, N, N, true, true, true},
      {"replacing refused, no file yet: it is created", N, R, N, N, false, true, true},
      {"journal refused: the bare rewrite", N, R, N, R, true, true, true},
      {"temporary refused and in place refused too", R, N, R, N, true, false, true},
      {"disk full writing the temporary: no fallback", D, N, N, N, true, false, false},
      {"disk full naming the journal: no rewrite", N, R, N, D, true, false, false},
      {"disk full in place: the old bytes stay", N, R, D, N, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tw::test::TempFolder dir;
    // The new bytes are longer than the old ones, so a fallback that wrote
    // without room would leave a torn file.
    if (c.existing) dir.write("weatherConfig.ini", "[CONFIG]\r\ncity=old\r\n");
    const std::string bytes = "[CONFIG]\r\ncity=new\r\ninterval=120\r\n" + std::string(5000, ';');
    std::string reason;
    bool ok;
    {
      Faults faults(c.temporary, c.replace, c.inPlace, c.journal);
      ok = fs::replaceFile(dir.file("weatherConfig.ini"), bytes, &reason);
      EXPECT_EQ(Faults::inPlaceRuns > 0, c.inPlaceRun);
    }
    EXPECT_EQ(ok, c.written) << reason;
    EXPECT_EQ(reason.empty(), c.written);
    if (c.written) {
      EXPECT_EQ(dir.read("weatherConfig.ini"), bytes);
    } else if (c.existing) {
      EXPECT_EQ(dir.read("weatherConfig.ini"), "[CONFIG]\r\ncity=old\r\n");
    }
    // No temporary file or journal outlives a write, whichever road it took.
    std::set<std::string> expected;
    if (c.existing || c.written) expected.insert("weatherConfig.ini");
    EXPECT_EQ(namesIn(dir), expected);
  }
}

TEST(FileFallback, SettingsWrittenWhileReplacingIsRefusedAreAllKept) {
  tw::test::TempFolder dir;
  dir.write("weatherConfig.ini", "[CONFIG]\r\nautoRun=1\r\ninterval=120\r\n\r\n[CITYCODE]\r\n");
  const tw::core::IniFile ini(dir.file("weatherConfig.ini"));
  {
    Faults faults(Fault::None, Fault::Refused, Fault::None);
    ini.writeBool("CONFIG", "isLocked", true);
    ini.writeString("CONFIG", "interval", "30");
    ini.writeString("CONFIG", "city", tw::test::gbk(U"北京"));
  }
  EXPECT_EQ(ini.readString("CONFIG", "city", ""), tw::test::gbk(U"北京"));
  EXPECT_EQ(ini.readString("CONFIG", "interval", ""), "30");
  EXPECT_TRUE(ini.readBool("CONFIG", "isLocked", false));
  EXPECT_EQ(ini.readInteger("CONFIG", "autoRun", 0), 1);
  {
    Faults faults(Fault::Refused, Fault::None, Fault::Refused);
    EXPECT_THROW(ini.writeString("CONFIG", "city", "x"), tw::core::Error)
        << "a write that cannot be done either way is reported";
  }
  EXPECT_EQ(ini.readString("CONFIG", "city", ""), tw::test::gbk(U"北京"));
}

// The rewrite in place goes by a journal: named before the file's first byte
// changes, removed after its last; a reader finds it meanwhile.
TEST(FileFallback, TheRewriteInPlaceIsJournaledAndReadersFindTheJournal) {
  static std::vector<fs::WritePoint> points;
  static std::string path;
  static std::vector<std::string> seen;
  tw::test::TempFolder dir;
  path = dir.file("CacheInfo.ini");
  dir.write("CacheInfo.ini", "[INFO]\r\ncity=old\r\n");
  const std::string bytes = "[INFO]\r\ncity=new\r\n" + std::string(3000, ';');
  points.clear();
  seen.clear();
  {
    Faults faults(Fault::None, Fault::Refused, Fault::None);
    auto previous = fs::setPointHook([](fs::WritePoint point) {
      points.push_back(point);
      // What a reader gets with the file half rewritten (the journal is
      // looked for first, so this takes no lock the writer holds).
      if (point == fs::WritePoint::HalfWritten) seen.push_back(fs::readFile(path).value_or(""));
    });
    EXPECT_TRUE(fs::replaceFile(path, bytes));
    fs::setPointHook(previous);
  }
  using P = fs::WritePoint;
  EXPECT_EQ(points, (std::vector<P>{P::TemporaryWritten, P::TemporaryWritten, P::JournalNamed,
                                    P::Extended, P::HalfWritten, P::Rewritten, P::JournalRemoved}));
  EXPECT_EQ(seen, std::vector<std::string>{bytes});
  EXPECT_EQ(dir.read("CacheInfo.ini"), bytes);
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"CacheInfo.ini"});
}

// What a writer killed mid-rewrite leaves: a torn file and its journal.
TEST(FileFallback, AJournalSpeaksForItsTornFileUntilSettledADamagedOneNever) {
  namespace detail = tw::platform::fs::detail;
  const std::string whole = "[INFO]\r\ncity=new\r\nweek=w\r\n";
  const std::string torn = "[INFO]\r\ncity=new\r\nweek=o";
  struct Case {
    const char* what;
    std::string journal;
    bool valid;
  } cases[] = {
      {"a whole journal", detail::journalText(whole), true},
      {"cut short", detail::journalText(whole).substr(0, 30), false},
      {"one byte changed", detail::journalText(whole).replace(30, 1, "X"), false},
      {"no header", whole, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tw::test::TempFolder dir;
    std::filesystem::create_directories(dir.native());
    {
      std::ofstream(dir.native() / "CacheInfo.ini", std::ios::binary) << torn;
      std::ofstream(dir.native() / "CacheInfo.ini.twjournal", std::ios::binary) << c.journal;
    }
    EXPECT_EQ(dir.read("CacheInfo.ini"), c.valid ? whole : torn);
    EXPECT_TRUE(fs::settleJournal(dir.file("CacheInfo.ini")));
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"CacheInfo.ini"});
    EXPECT_EQ(dir.read("CacheInfo.ini"), c.valid ? whole : torn);
    EXPECT_FALSE(fs::settleJournal(dir.file("CacheInfo.ini")));
  }
}

// A rewrite that fails before the file changes takes its journal back, and
// puts back the one a killed rewrite had left: that one is still the file's
// version. One that succeeds supersedes it.
TEST(FileFallback, ARewriteFailingBeforeTheFileChangesKeepsTheVersionReadersSaw) {
  namespace detail = tw::platform::fs::detail;
  const std::string left = "[INFO]\r\ncity=left\r\n";
  tw::test::TempFolder dir;
  {
    std::ofstream(dir.native() / "CacheInfo.ini", std::ios::binary) << "[INFO]\r\ncity=l";
    std::ofstream(dir.native() / "CacheInfo.ini.twjournal", std::ios::binary)
        << detail::journalText(left);
  }
  {
    Faults faults(Fault::None, Fault::Refused, Fault::DiskFull);
    EXPECT_FALSE(fs::replaceFile(dir.file("CacheInfo.ini"), "[INFO]\r\ncity=next\r\n"));
  }
  EXPECT_EQ(dir.read("CacheInfo.ini"), left);
  {
    Faults faults(Fault::None, Fault::None, Fault::None);
    EXPECT_TRUE(fs::replaceFile(dir.file("CacheInfo.ini"), "[INFO]\r\ncity=next\r\n"));
  }
  EXPECT_EQ(dir.read("CacheInfo.ini"), "[INFO]\r\ncity=next\r\n");
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"CacheInfo.ini"});
}

#ifdef _WIN32
// A real refusal: another program reads the file without sharing its
// deletion, so the file cannot be replaced, only written.
TEST(FileFallback, AReaderThatSharesNoDeleteGetsTheFileWrittenInPlace) {
  tw::test::TempFolder dir;
  dir.write("CacheInfo.ini", "[INFO]\r\ncity=old\r\n");
  const std::wstring path = dir.native().wstring() + L"\\CacheInfo.ini";
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string reason;
  {
    Faults none(Fault::None, Fault::None, Fault::None);
    EXPECT_TRUE(fs::replaceFile(dir.file("CacheInfo.ini"), "[INFO]\r\ncity=new\r\n", &reason))
        << reason;
    EXPECT_EQ(Faults::inPlaceRuns, 1) << "the system let the file be replaced";
  }
  CloseHandle(reader);
  EXPECT_EQ(dir.read("CacheInfo.ini"), "[INFO]\r\ncity=new\r\n");
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"CacheInfo.ini"});
}
#endif

}  // namespace
