#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform::fs {

// Paths are GBK bytes with "\" as the separator, as the program builds them
// from its data folder. On Linux every "\" is folded into "/" where a path is
// opened, so the same rule runs the native tests in a temporary folder; on
// Windows the path is turned into UTF-16 and opened with the wide calls.
std::string nativePath(std::string_view path);

bool fileExists(std::string_view path);  // a file, not a folder
bool directoryExists(std::string_view path);
bool createDirectory(std::string_view path);  // one level; true when it exists afterwards

// The whole file, or nothing with the system's reason in `reason`.
std::optional<std::string> readFile(std::string_view path, std::string* reason = nullptr);

// Creates a new file with these bytes; fails when it exists or cannot be made.
bool createFile(std::string_view path, std::string_view bytes, std::string* reason = nullptr);

// Replaces the file as a whole: the bytes go to a temporary file in the same
// folder, which is flushed and then swapped in, so a crash, a full disk or a
// read-only folder leaves the old file as it was. When the system refuses the
// swap (access denied, a sharing or lock violation: a reader that shares no
// delete, Windows file virtualization), the bytes are written over the file in
// place instead, the way the Windows INI functions write, so a setting is not
// lost for want of the atomic path. That rewrite is journaled: the new bytes
// are first named "<file>.twjournal" (whole, flushed), the file is rewritten,
// then the journal goes; while a journal exists readFile gives its bytes, so a
// writer killed mid-rewrite leaves the old version or the new one readable,
// never a torn one. Room is taken before the first byte changes, so a full
// disk fails with the old bytes in place, and our readers wait for the
// rewrite to end. Only where the folder takes no new file at all (not even
// the temporary one) is the rewrite done without a journal. Other failures, a
// full disk among them, never fall back.
bool replaceFile(std::string_view path, std::string_view bytes, std::string* reason = nullptr);

// Folds the journal that a killed rewrite left into its file (the file then
// holds the journal's bytes and the journal is gone); drops a journal that is
// not whole. For the start-up, before anything else writes the file. True
// when there was a journal.
bool settleJournal(std::string_view path);

// Removes the temporary files that our own writers left beside the named
// files of `folder` (names "<name>.tw<process id>-<tag>.tmp", as written by
// createFile and replaceFile) when their writer can no longer own them: the
// process of that id has ended. A file of a live process, a name of any other
// form, a folder and a file the system will not delete (still open) stay.
// Returns how many were removed; never fails.
int removeStaleTemporaries(std::string_view folder, const std::vector<std::string>& names);

// A key naming the file whatever the spelling of its path (folder links
// resolved, case folded where the system ignores case); for per-file locks.
std::string canonicalPath(std::string_view path);

// The system's text for the last error, for the "%s" after a file name.
std::string lastErrorText();

// Test seam: a hook asked before each step of a file write; a fault it returns
// makes that step fail as if the system had failed it, so the fallbacks run
// on every platform without a system that refuses for real.
enum class WriteStep { Temporary, Replace, Journal, InPlace };
enum class Fault { None, Refused, DiskFull };
using FaultHook = Fault (*)(WriteStep step);
// Returns the hook set before. Not for the program itself.
FaultHook setFaultHook(FaultHook hook);

// Test seam: a hook told each point of a write after which the process dying
// would leave the files in a state of their own, so a test can end a writer
// at every one of them in turn. Returns the hook set before.
enum class WritePoint {
  TemporaryWritten,  // a temporary file is whole and flushed, not yet named
  Named,             // the file has its new bytes under its name
  JournalNamed,      // the journal holds the new bytes; the file is untouched
  Extended,          // rewriting in place: the file has room for the new bytes
  HalfWritten,       // rewriting in place: the first half of the new bytes is in
  Rewritten,         // rewriting in place: all new bytes are in, flushed
  JournalRemoved,    // the journal is gone
};
using PointHook = void (*)(WritePoint point);
PointHook setPointHook(PointHook hook);

}  // namespace tw::platform::fs
