// Our INI reader and writer against the system's own GetPrivateProfileStringA
// and WritePrivateProfileStringA, on files that probe the format's corners.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "core/IniFile.h"
#include "tests/unit/platform/TestSupport.h"

namespace {

struct TrickyFile {
  const char* why;
  std::string bytes;
};

// Bytes that are the same characters in every ANSI code page, plus GBK
// characters whose trail bytes look like ASCII (checked only under code page 936).
std::vector<TrickyFile> trickyFiles() {
  return {
      {"plain", "[CONFIG]\r\nautoRun=1\r\ninterval=120\r\n\r\n[CITYCODE]\r\na=101010100\r\n"},
      {"blanks", "  [A]  \r\n\t k \t=\t v w \t\r\n k2=  \r\n"},
      {"blanks in brackets", "[ A ]\r\nk=inner\r\n[A]\r\nk=outer\r\n"},
      {"quotes",
       "[A]\r\nq1=\"x y\"\r\nq2='x'\r\nq3=\"x'\r\nq4=\"\r\nq5=\"\"\"\"\r\nq6= \"a\" \r\n"},
      {"duplicates", "[A]\r\nk=1\r\nK=2\r\n[a]\r\nk=3\r\nz=4\r\n"},
      {"comments", "[A]\r\n;k=1\r\nk=2\r\n;c\r\n"},
      {"no =", "[A]\r\nk\r\nk=after\r\nj\r\n"},
      {"line ends LF", "[A]\nk=lf\nj=2\n"},
      {"line ends CR", "[A]\rk=cr\rj=2\r"},
      {"mixed line ends", "[A]\r\nk=1\nj=2\r\n"},
      {"no final line end", "[A]\r\nk=last"},
      {"keys before sections", "k=0\r\n[A]\r\nk=1\r\n"},
      {"section without bracket", "[A\r\nk=1\r\n[B]\r\nk=2\r\n"},
      {"text after bracket", "[A] x\r\nk=1\r\n[B]]\r\nk=2\r\n"},
      {"empty names", "[A]\r\n=v\r\n [] \r\nk=w\r\n"},
      {"equals in value", "[A]\r\nk=a=b\r\nj==\r\n"},
      {"long value", "[A]\r\nk=" + std::string(3000, 'y') + "\r\n"},
      {"empty file", ""},
      {"control z", "[A]\r\nk=v\x1a\r\n"},
  };
}

std::vector<TrickyFile> gbkFiles() {
  using tw::test::gbk;
  return {
      {"GBK keys and values",
       gbk(U"[CITYCODE]\r\n朝阳=101010300\r\n朝阳=101071201\r\n北京城区=101012200\r\n")},
      {"trail byte bracket", "[\x81\x5d]\r\nk=1\r\n[\x81\x5d\x81\x5d]\r\nk=2\r\n"},
      {"trail byte letters", "[A]\r\n\x81\x41=upper\r\n\x81\x61=lower\r\nk=\x95\x5c\r\n"},
  };
}

const char* kSections[] = {"CONFIG",   "CITYCODE",        "A", " a ", "B", "B]", "",
                           "\x81\x5d", "\x81\x5d\x81\x5d"};
const char* kKeys[] = {"autoRun", "a",  "k",  " K ", "k2", "j", "z",        "q1",       "q2",
                       "q3",      "q4", "q5", "q6",  ";k", "",  "\x81\x41", "\x81\x61", "missing"};
// Probes after a write: fewer, since each one reads both files through the system.
const char* kWriteSections[] = {"A", "B", "CONFIG", "INFO", ""};
const char* kWriteKeys[] = {"k", "j", "fresh", "formLeft", "city", "q1", "z", "missing"};

std::string systemRead(const std::string& path, const char* section, const char* key,
                       const char* def) {
  std::vector<char> buffer(2048, '\xcc');
  DWORD n = GetPrivateProfileStringA(section, key, def, buffer.data(), 2048, path.c_str());
  return std::string(buffer.data(), n);
}

void flushSystemCache() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr); }

class WinApi : public ::testing::Test {
 protected:
  std::vector<TrickyFile> files() {
    auto all = trickyFiles();
    if (GetACP() == 936) {
      for (auto& f : gbkFiles()) all.push_back(f);
    }
    return all;
  }
  tw::test::TempFolder dir;
  int serial = 0;
  std::string fresh(const std::string& bytes) {
    std::string name = "f" + std::to_string(serial++) + ".ini";
    dir.write(name, bytes);
    return dir.file(name);
  }
};

TEST_F(WinApi, CodePageIs936) {
  // Wine picks code page 936 from LANG=zh_CN.UTF-8; without it the GBK cases are skipped.
  EXPECT_EQ(GetACP(), 936u);
}

TEST_F(WinApi, DefaultsAgreeWithGetPrivateProfileString) {
  std::string path = fresh("[A]\r\nk=1\r\n");
  for (const char* def : {"dflt", "d  ", "   ", "", " x", "\"q\"", "'q", "a b  "}) {
    SCOPED_TRACE(std::string("'") + def + "'");
    EXPECT_EQ(tw::core::IniFile(path).readString("A", "missing", def),
              systemRead(path, "A", "missing", def));
  }
}

TEST_F(WinApi, ReaderAgreesWithGetPrivateProfileString) {
  for (const auto& f : files()) {
    std::string path = fresh(f.bytes);
    tw::core::IniFile ini(path);
    for (const char* section : kSections) {
      for (const char* key : kKeys) {
        for (const char* def : {"d  "}) {
          SCOPED_TRACE(std::string(f.why) + " [" + section + "] " + key + " default '" + def + "'");
          EXPECT_EQ(ini.readString(section, key, def), systemRead(path, section, key, def));
        }
      }
    }
  }
}

// After the same write by both, every probe reads the same through the system.
TEST_F(WinApi, WriterAgreesWithWritePrivateProfileString) {
  struct Write {
    const char* section;
    const char* key;
    const char* value;
  } writes[] = {{"A", "k", "new"},     {"a", "K", "  spaced"},
                {"A", "fresh", "1"},   {"B", "k", "b"},
                {"", "k", "unnamed"},  {"CONFIG", "formLeft", "-12"},
                {"INFO", "city", "x"}, {"A", "q1", "\"quoted\""},
                {"A", "j", ""},        {" A ", " k ", "trimmed names"}};
  for (const auto& f : files()) {
    // The system rewrites the whole file from what it parsed and drops the
    // header of a section named "", so its keys join the section before it;
    // ours keeps every other line as it was.
    if (std::string(f.why) == "empty names") continue;
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(f.why) + " write [" + w.section + "] " + w.key + "=" + w.value);
      std::string ours = fresh(f.bytes), theirs = fresh(f.bytes);
      tw::core::IniFile(ours).writeString(w.section, w.key, w.value);
      ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, theirs.c_str()));
      flushSystemCache();
      for (const char* section : kWriteSections) {
        for (const char* key : kWriteKeys) {
          SCOPED_TRACE(std::string("[") + section + "] " + key);
          EXPECT_EQ(systemRead(ours, section, key, "?"), systemRead(theirs, section, key, "?"));
          EXPECT_EQ(tw::core::IniFile(ours).readString(section, key, "?"),
                    systemRead(ours, section, key, "?"));
        }
      }
    }
  }
}

}  // namespace

#endif
