#include "gateway/Log.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace tw::gateway {

namespace {

std::atomic<bool> gEnabled{true};
// 0: not decided yet, 1: plain lines with a time stamp, 2: the journal's form.
std::atomic<int> gFormat{0};

bool journalFormat() {
  int format = gFormat.load();
  if (format == 0) {
    struct stat st {};
    bool journal = ::fstat(2, &st) == 0 &&
                   isJournalStream(std::getenv("JOURNAL_STREAM"), st.st_dev, st.st_ino);
    format = journal ? 2 : 1;
    gFormat = format;
  }
  return format == 2;
}

}  // namespace

void setLogging(bool enabled) { gEnabled = enabled; }

void setJournalFormat(bool journal) { gFormat = journal ? 2 : 1; }

bool isJournalStream(const char* journalStream, unsigned long long device,
                     unsigned long long inode) {
  if (!journalStream) return false;
  std::string_view s = journalStream;
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long dev = 0, ino = 0;
  auto [devEnd, devEc] = std::from_chars(s.data(), s.data() + colon, dev);
  auto [inoEnd, inoEc] = std::from_chars(s.data() + colon + 1, s.data() + s.size(), ino);
  return devEc == std::errc{} && inoEc == std::errc{} && devEnd == s.data() + colon &&
         inoEnd == s.data() + s.size() && colon > 0 && colon + 1 < s.size() && dev == device &&
         ino == inode;
}

void logLine(LogLevel level, std::string_view text) {
  if (!gEnabled) return;
  std::string line;
  if (journalFormat()) {
    line = "<" + std::to_string(static_cast<int>(level)) + ">";
  } else {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    line = std::string(stamp) + " ";
  }
  // Texts from a provider end up here: no control character may forge a
  // line, and no answer may flood the log.
  constexpr std::size_t kLongest = 400;
  for (char c : text.substr(0, kLongest))
    line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  if (text.size() > kLongest) line += "...";
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tw::gateway
