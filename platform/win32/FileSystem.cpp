#include "platform/FileSystem.h"

#include <windows.h>

#include <atomic>

#include "platform/FileSystemCommon.h"

namespace tw::platform::fs {

namespace {

constexpr UINT kCodePage = 936;

std::wstring toWide(std::string_view path) {
  if (path.empty()) return {};
  int n = MultiByteToWideChar(kCodePage, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kCodePage, 0, path.data(), static_cast<int>(path.size()), out.data(), n);
  return out;
}

std::string toGbk(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The system's message for an error code, without the trailing blanks and
// full stop, since the error box adds its own.
std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  if (text.empty()) return "System error " + std::to_string(code);
  return toGbk(text);
}

void setReason(std::string* reason, DWORD code) {
  if (reason) *reason = errorText(code);
}

// The error a step fails with when the test seam injects a fault, else 0.
DWORD injected(WriteStep step) {
  return detail::injectedError<DWORD>(step, ERROR_ACCESS_DENIED, ERROR_DISK_FULL);
}

// Refusals of the temporary file or of the replacing step that writing in
// place can get past: a folder that takes no new names, a reader that shares
// no delete, file virtualization refusing the rename. A full disk is none.
bool isRefusal(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Opens a file, waiting a while when it is held for a short time without
// the sharing asked for: our in-place rewrites and our readers exclude each
// other this way.
HANDLE openShared(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  for (int attempt = 0;; ++attempt) {
    HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || attempt == 40)
      return file;
    Sleep(25);
  }
}

bool writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x100000 ? 0x100000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A new, flushed file beside `target` holding `bytes`.
bool writeTemporary(const std::wstring& target, std::string_view bytes, std::wstring& temp) {
  if (DWORD error = injected(WriteStep::Temporary)) {
    SetLastError(error);
    return false;
  }
  static std::atomic<unsigned> counter{0};
  const std::wstring prefix = target + toWide(detail::temporaryPrefix("", GetCurrentProcessId()));
  const std::wstring suffix = toWide(detail::kTemporarySuffix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The digits go through the narrow form: std::to_wstring is swprintf in
    // MinGW, which alone links the runtime's whole wide formatter (12 KB).
    temp = prefix + toWide(std::to_string(counter++)) + suffix;
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
      DeleteFileW(temp.c_str());
      SetLastError(error);
    }
    return ok;
  }
  return false;
}

// Gives the temporary file the name `as`; it never outlives the call.
// 0 or the error.
DWORD moveInto(const std::wstring& temp, const std::wstring& as, DWORD flags, WriteStep step) {
  DWORD error = injected(step);
  if (error == 0 && MoveFileExW(temp.c_str(), as.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return 0;
  if (error == 0) error = GetLastError();
  DeleteFileW(temp.c_str());
  return error;
}

// The bytes in a temporary file beside `target`, then under the name `as`
// (the target's own, or its journal's). 0 or the error.
DWORD writeThenName(const std::wstring& target, std::string_view bytes, DWORD flags,
                    const std::wstring& as, WriteStep step) {
  std::wstring temp;
  if (!writeTemporary(target, bytes, temp)) return GetLastError();
  detail::reached(WritePoint::TemporaryWritten);
  return moveInto(temp, as, flags, step);
}

DWORD writeThenName(const std::wstring& target, std::string_view bytes, DWORD flags) {
  return writeThenName(target, bytes, flags, target, WriteStep::Replace);
}

std::wstring journalOf(const std::wstring& target) {
  return target + toWide(detail::kJournalSuffix);
}

// Once the file itself holds the newest bytes, its journal (left by a
// rewrite that was cut short, or by this one) no longer speaks for it.
// Only then: a journal removed first would leave a torn file readable.
void removeJournal(const std::wstring& journal) {
  if (DeleteFileW(journal.c_str())) detail::reached(WritePoint::JournalRemoved);
}

std::optional<std::string> readAll(HANDLE file, std::string* reason) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      setReason(reason, GetLastError());
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

// The journal's bytes when it exists and is whole. One being deleted (a
// reader still holds it) refuses to open: its file is already whole.
std::optional<std::string> readJournal(const std::wstring& journal) {
  HANDLE file =
      openShared(journal, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  auto text = readAll(file, nullptr);
  CloseHandle(file);
  if (!text) return std::nullopt;
  return detail::journalContent(*text);
}

bool setLength(HANDLE file, std::size_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// The bytes over the file itself, as WritePrivateProfileString writes. The
// file is first made long enough, so a full disk fails before the first byte
// changes. Other programs' readers may keep it open; ours share no writing,
// so none of them opens it half written (they wait, see openShared). Under
// file virtualization, opening the file for writing copies it into the
// user's store first, so this works there. 0 or the error; `touched` tells
// whether any byte of the file may have changed.
DWORD rewriteInPlace(const std::wstring& target, std::string_view bytes, bool& touched) {
  touched = false;
  if (DWORD error = injected(WriteStep::InPlace)) return error;
  HANDLE file = openShared(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  LARGE_INTEGER size{};
  bool ok =
      GetFileSizeEx(file, &size) &&
      (static_cast<ULONGLONG>(size.QuadPart) >= bytes.size() || setLength(file, bytes.size())) &&
      SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  if (ok) {
    touched = true;
    detail::reached(WritePoint::Extended);
    const std::string_view first = bytes.substr(0, bytes.size() / 2);
    ok = writeAll(file, first);
    if (ok) detail::reached(WritePoint::HalfWritten);
    ok = ok && writeAll(file, bytes.substr(first.size())) && setLength(file, bytes.size()) &&
         FlushFileBuffers(file);
  }
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (ok) detail::reached(WritePoint::Rewritten);
  return error;
}

// The rewrite in place, journaled where the folder lets the journal be made.
// 0 or the error.
DWORD rewriteJournaled(const std::wstring& target, std::string_view bytes) {
  const std::wstring journal = journalOf(target);
  // A journal a killed rewrite left is the file's version until this one
  // lands; it is put back should this one fail before the file changes.
  const std::optional<std::string> previous = readJournal(journal);
  DWORD error = writeThenName(target, detail::journalText(bytes), MOVEFILE_REPLACE_EXISTING,
                              journal, WriteStep::Journal);
  // A full disk fails here with the old file untouched. A folder that takes
  // no new name leaves only the bare rewrite, as the INI functions do it.
  if (error != 0 && !isRefusal(error)) return error;
  const bool journaled = error == 0;
  if (journaled) detail::reached(WritePoint::JournalNamed);
  bool touched = false;
  error = rewriteInPlace(target, bytes, touched);
  if (error != 0) {
    // Cut short after the first byte changed, the write stands through its
    // journal: readers get the new bytes, and the next write or start
    // settles the file. Failed before that, the old version stays the only one.
    if (journaled && touched) return 0;
    if (journaled && previous)
      writeThenName(target, detail::journalText(*previous), MOVEFILE_REPLACE_EXISTING, journal,
                    WriteStep::Journal);
    else if (journaled)
      removeJournal(journal);
    return error;
  }
  // Ours, or one a bare rewrite has just superseded.
  removeJournal(journal);
  return 0;
}

bool processAlive(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // No such process: ERROR_INVALID_PARAMETER. Any other failure (another
  // user's process) may still be a live writer.
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

}  // namespace

std::string nativePath(std::string_view path) { return std::string(path); }

bool fileExists(std::string_view path) {
  DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directoryExists(std::string_view path) {
  DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool createDirectory(std::string_view path) {
  if (CreateDirectoryW(toWide(path).c_str(), nullptr)) return true;
  return directoryExists(path);
}

std::optional<std::string> readFile(std::string_view path, std::string* reason) {
  // A journal speaks for its file while it exists. It is looked for before
  // and after the file is read: a rewrite cut short leaves its journal named
  // before the file's first byte changed, and a journal removed meanwhile
  // was removed only after the file got its newest bytes.
  const std::wstring target = toWide(path);
  const std::wstring journal = journalOf(target);
  if (auto journaled = readJournal(journal)) return journaled;
  // Sharing delete lets a writer swap in a new file while this one reads the old.
  HANDLE file =
      openShared(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  std::optional<std::string> bytes;
  if (file == INVALID_HANDLE_VALUE) {
    setReason(reason, GetLastError());
  } else {
    bytes = readAll(file, reason);
    CloseHandle(file);
  }
  if (auto journaled = readJournal(journal)) return journaled;
  return bytes;
}

bool createFile(std::string_view path, std::string_view bytes, std::string* reason) {
  // The bytes are complete before the name appears; the move fails when a
  // file or folder of that name exists.
  DWORD error = writeThenName(toWide(path), bytes, 0);
  if (error != 0) setReason(reason, error);
  return error == 0;
}

bool replaceFile(std::string_view path, std::string_view bytes, std::string* reason) {
  const std::wstring target = toWide(path);
  DWORD error = writeThenName(target, bytes, MOVEFILE_REPLACE_EXISTING);
  if (error == 0) {
    detail::reached(WritePoint::Named);
    removeJournal(journalOf(target));
  } else if (isRefusal(error)) {
    error = rewriteJournaled(target, bytes);
  }
  if (error != 0) setReason(reason, error);
  return error == 0;
}

bool settleJournal(std::string_view path) {
  const std::wstring journal = journalOf(toWide(path));
  DWORD attributes = GetFileAttributesW(journal.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  if (auto bytes = readJournal(journal)) {
    // Removes the journal once the file holds its bytes.
    replaceFile(path, *bytes);
  } else {
    removeJournal(journal);
  }
  return true;
}

int removeStaleTemporaries(std::string_view folder, const std::vector<std::string>& names) {
  std::wstring base = toWide(folder);
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((base + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    auto owner = detail::temporaryOwner(toGbk(found.cFileName), names);
    if (!owner || processAlive(*owner)) continue;
    // A file some process still holds open without sharing deletion stays.
    if (DeleteFileW((base + found.cFileName).c_str())) ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

std::string canonicalPath(std::string_view path) {
  std::wstring wide = toWide(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string(path);
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  for (auto& c : full) {
    if (c == L'/') c = L'\\';
  }
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  return toGbk(full);
}

std::string lastErrorText() { return errorText(GetLastError()); }

FaultHook setFaultHook(FaultHook hook) { return detail::faultHook.exchange(hook); }

PointHook setPointHook(PointHook hook) { return detail::pointHook.exchange(hook); }

}  // namespace tw::platform::fs
