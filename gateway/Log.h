#pragma once

#include <string_view>

namespace tw::gateway {

// syslog's priorities, which journald reads from a "<N>" line prefix.
enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// One line on standard error. Under journald (JOURNAL_STREAM names our
// standard error) the line starts with its priority and carries no time
// stamp, since the journal keeps its own; elsewhere it starts with a UTC time
// stamp. Control characters become "?" and the text is cut at 400 bytes.
// Nothing here ever receives a key or, unless the operator asked for it, a
// client address.
void logLine(LogLevel level, std::string_view text);
inline void logLine(std::string_view text) { logLine(LogLevel::Info, text); }

// Tests keep their output quiet.
void setLogging(bool enabled);

// Whether lines take the journal's form; decided from JOURNAL_STREAM at the
// first line unless set here.
void setJournalFormat(bool journal);

// JOURNAL_STREAM is "<device>:<inode>" of the stream journald gave the
// service; it only counts while standard error is still that stream (a
// child whose output was redirected inherits the variable too).
bool isJournalStream(const char* journalStream, unsigned long long device,
                     unsigned long long inode);

}  // namespace tw::gateway
