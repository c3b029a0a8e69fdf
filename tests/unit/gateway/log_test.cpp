/*
 * Captures stderr to check how logged text is cleaned and framed, and tests the choice of journal
 * format on its own with plain arguments. The format set by setJournalFormat outlives a call, so
 * the tests that write lines first build a PlainLines, which sets the plain format before and
 * after them, even when an ASSERT returns early.
 */
#include "gateway/Log.h"

#include <gtest/gtest.h>

namespace tw::gateway {
namespace {

struct PlainLines {
  PlainLines() { setJournalFormat(false); }
  ~PlainLines() { setJournalFormat(false); }
};

TEST(GatewayLog, AProvidersTextCannotForgeALineOrFloodTheLog) {
  PlainLines plain;
  testing::internal::CaptureStderr();
  logLine("upstream garbage for 101010100: bad date 2026\n2026-01-01T00:00:00Z forged\x1b[31m");
  logLine(std::string(1000, 'x'));
  std::string out = testing::internal::GetCapturedStderr();
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_NE(out.find("bad date 2026?2026-01-01T00:00:00Z forged?[31m\n"), std::string::npos);
  std::string second = out.substr(out.find('\n') + 1);
  EXPECT_EQ(second.size(), 21 + 400 + 3 + 1);  // stamp and blank, 400 bytes, "...", line end
}

TEST(GatewayLog, UnderJournaldALineCarriesItsPriorityAndNoTimeStamp) {
  PlainLines plain;
  setJournalFormat(true);
  testing::internal::CaptureStderr();
  logLine(LogLevel::Error, "the provider refused the key (status 401)");
  logLine(LogLevel::Warning, "w");
  logLine("started");
  // The text's own "<3>" stays behind the real "<7>", and its line break becomes '?', so "<0>"
  // never starts a line.
  logLine(LogLevel::Debug, "<3>forged priority\n<0>and another");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "<3>the provider refused the key (status 401)\n<4>w\n<6>started\n"
            "<7><3>forged priority?<0>and another\n");
}

TEST(GatewayLog, JournalStreamCountsOnlyForTheStreamItNames) {
  struct Case {
    const char* value;
    bool journal;
  };
  // Only the exact pair 8 and 12345 counts; a missing half, another separator or a trailing
  // character does not.
  const Case cases[] = {{"8:12345", true}, {"8:12346", false},  {"9:12345", false},
                        {nullptr, false},  {"", false},         {"8:", false},
                        {":12345", false}, {"8:12345x", false}, {"8;12345", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(isJournalStream(c.value, 8, 12345), c.journal);
  }
}

}  // namespace
}  // namespace tw::gateway
