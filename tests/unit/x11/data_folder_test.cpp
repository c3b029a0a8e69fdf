/*
 * Checks how the Linux data folder is chosen, vetted and shown to the user. dataFolderPath()
 * builds it from two environment values, representable() decides whether the program can use it,
 * and folderText() and messageText() turn raw bytes into Unicode text for display. All inputs are
 * literals, so the results do not depend on the machine's environment or disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/linux/DataFolder.h"
#include "platform/Gbk.h"

namespace tw::app {
namespace {

// An absolute first value wins, and a relative or empty one counts as unset. With no absolute path
// in either, the result is empty.
TEST(DataFolder, ComesFromXdgDataHomeElseHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string folder;
  } cases[] = {
      {"/d/data", "/h", "/d/data/tolvane-weather/"},
      {"/d/data//", "/h", "/d/data/tolvane-weather/"},
      {"relative",
       "/home/pe\xc3\xb1"
       "a",
       "/home/pe\xc3\xb1"
       "a/.local/share/tolvane-weather/"},
      {nullptr, "/h/", "/h/.local/share/tolvane-weather/"},
      {"", "relative", ""},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    EXPECT_EQ(dataFolderPath(c.xdg, c.home), c.folder);
  }
}

TEST(DataFolder, AnyScriptIsRepresentableBrokenBytesAndBackslashesAreNot) {
  struct Case {
    std::string path;
    bool representable;
  } cases[] = {
      {"/home/pe\xc3\xb1"
       "a/.local/share/tolvane-weather/",
       true},
      {"/home/\xeb\x8d\xb0\xec\x9d\xb4\xed\x84\xb0/tolvane-weather/", true},
      {"/home/\xe5\xa4\xa9\xe6\xb0\x94/\xf0\x9f\x8c\xa7/", true},
      {"/home/pe\xf1"
       "a/",
       false},                                 // Latin-1, not UTF-8
      {"/home/\xcc\xec\xc6\xf8/", false},      // GBK bytes
      {"/home/\xc0\xaf/", false},              // an overlong "/"
      {"/home/\xed\xa0\x80/", false},          // a surrogate
      {"/home/\xe5\xa4/", false},              // cut short
      {"/home/a\\b/tolvane-weather/", false},  // the program's separator
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(representable(c.path), c.representable);
  }
  // The invalid byte becomes U+FFFD, so even a rejected folder can be shown.
  EXPECT_EQ(folderText("/pe\xf1"
                       "a/"),
            U"/pe\uFFFDa/");
  EXPECT_EQ(folderText("/\xeb\x8d\xb0/"), U"/데/");
}

TEST(DataFolder, MessagesShowTheFolderAsUtf8AndTheRestAsGbk) {
  // Split because the hex escape would otherwise swallow the following a.
  const std::string folder =
      "/home/pe\xc3\xb1"
      "a/tolvane-weather/";
  // One string in two encodings; only the folder argument tells which part is UTF-8.
  const std::string message = platform::unicodeToGbk(U"无法创建文件 \"") + folder + "icons\\1.png" +
                              platform::unicodeToGbk(U"\"。磁盘已满");
  EXPECT_EQ(messageText(message, folder),
            U"无法创建文件 \"/home/peña/tolvane-weather/icons\\1.png\"。磁盘已满");
  EXPECT_EQ(messageText(platform::unicodeToGbk(U"北京"), folder), U"北京");
  EXPECT_EQ(messageText(platform::unicodeToGbk(U"北京"), ""), U"北京");
}

}  // namespace
}  // namespace tw::app
