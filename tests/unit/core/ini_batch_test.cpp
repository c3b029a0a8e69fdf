// Several writes as one replacement of the file: the bytes are exactly those
// the same writes leave one by one, first match and all, and the file is
// replaced once (or not at all when nothing changes, or on failure).

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/IniFile.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

namespace fs = tw::platform::fs;
using tw::core::IniBatch;
using tw::core::IniFile;
using tw::test::gbk;
using tw::test::TempFolder;

// Counts the replacements made while it lives.
struct CountedReplacements {
  static inline int named = 0;
  CountedReplacements() {
    named = 0;
    previous_ = fs::setPointHook([](fs::WritePoint point) {
      if (point == fs::WritePoint::Named) ++named;
    });
  }
  ~CountedReplacements() { fs::setPointHook(previous_); }
  CountedReplacements(const CountedReplacements&) = delete;
  CountedReplacements& operator=(const CountedReplacements&) = delete;

 private:
  fs::PointHook previous_;
};

struct BatchWrite {
  const char* section;
  std::string key, value;
};

TEST(IniBatch, LeavesExactlyTheBytesOfTheSameWritesOneByOne) {
  const std::string ren = gbk(U"任");
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file yet
    std::vector<BatchWrite> writes;
  } cases[] = {
      {"no file yet: the keys in order of writing",
       nullptr,
       {{"INFO", "city", "a"}, {"INFO", "week", "b"}, {"INFO", "date_1", "2010-8-10"}}},
      {"values change in place, other bytes stay",
       "[INFO]\r\ncity = old \r\nweek=x\r\ndate_7=2010-8-13\r\n",
       {{"INFO", "week", "w"}, {"INFO", "city", "c"}}},
      {"first matching section and key, any case",
       "[info]\r\nCITY=1\r\ncity=2\r\n[INFO]\r\ncity=3\r\n",
       {{"INFO", "city", "new"}, {"Info", "week", "added"}}},
      {"a key written twice ends with its last value",
       "[INFO]\r\ncity=a\r\n",
       {{"INFO", "city", "b"}, {"INFO", "new", "1"}, {"INFO", "city", "c"}, {"INFO", "new", "2"}}},
      {"new keys join their section after its last line, a new section goes last",
       "[CONFIG]\r\nautoRun=1\r\n\r\n[CITYCODE]\r\nx=101010100",
       {{"CONFIG", "hotKey", "7"}, {"EXTRA", "k", "v"}, {"CITYCODE", "y", "101010200"}}},
      {"line breaks in a value become blanks; GBK names",
       "[INFO]\n",
       {{"INFO", ren, "a\r\nb"}, {"INFO", "t", ren}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder one, all;
    if (c.before) {
      one.write("a.ini", c.before);
      all.write("a.ini", c.before);
    }
    for (const BatchWrite& w : c.writes)
      IniFile(one.file("a.ini")).writeString(w.section, w.key, w.value);
    CountedReplacements replacements;
    IniBatch batch(all.file("a.ini"));
    for (const BatchWrite& w : c.writes) batch.writeString(w.section, w.key, w.value);
    EXPECT_EQ(batch.size(), c.writes.size());
    batch.commit();
    EXPECT_EQ(all.read("a.ini"), one.read("a.ini"));
    EXPECT_EQ(CountedReplacements::named, 1);
    EXPECT_EQ(batch.size(), 0u);
  }
}

TEST(IniBatch, NothingReachesTheFileBeforeTheCommitNorWhenNothingChanges) {
  TempFolder dir;
  dir.write("a.ini", "[CONFIG]\r\nautoRun=1\r\ninterval=120\r\n");
  CountedReplacements replacements;
  {
    IniBatch batch(IniFile(dir.file("a.ini")));
    batch.writeBool("CONFIG", "autoRun", false);
    batch.writeInteger("CONFIG", "interval", 5);
    EXPECT_EQ(dir.read("a.ini"), "[CONFIG]\r\nautoRun=1\r\ninterval=120\r\n");
  }  // dropped without commit
  EXPECT_EQ(dir.read("a.ini"), "[CONFIG]\r\nautoRun=1\r\ninterval=120\r\n");
  IniBatch same(dir.file("a.ini"));
  same.writeBool("CONFIG", "autoRun", true);
  same.writeString("CONFIG", "interval", "120");
  same.commit();
  IniBatch none(dir.file("a.ini"));
  none.commit();
  EXPECT_EQ(CountedReplacements::named, 0);
}

TEST(IniBatch, AFailedCommitLeavesTheOldFileAndKeepsTheWrites) {
  TempFolder dir;
  dir.write("a.ini", "[CONFIG]\r\nautoRun=1\r\n");
  IniBatch batch(dir.file("a.ini"));
  batch.writeString("CONFIG", "autoRun", "0");
  batch.writeString("CONFIG", "city", "x");
  {
    auto previous = fs::setFaultHook([](fs::WriteStep step) {
      return step == fs::WriteStep::Temporary ? fs::Fault::DiskFull : fs::Fault::None;
    });
    EXPECT_THROW(batch.commit(), tw::core::Error);
    fs::setFaultHook(previous);
  }
  EXPECT_EQ(dir.read("a.ini"), "[CONFIG]\r\nautoRun=1\r\n");
  EXPECT_EQ(batch.size(), 2u);
  batch.commit();  // the disk has room again
  EXPECT_EQ(dir.read("a.ini"), "[CONFIG]\r\nautoRun=0\r\ncity=x\r\n");

  IniBatch nowhere(dir.file("no-such-folder/a.ini"));
  nowhere.writeString("CONFIG", "a", "b");
  EXPECT_THROW(nowhere.commit(), tw::core::Error);
}

}  // namespace
