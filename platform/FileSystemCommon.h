#pragma once

// What the Linux and Windows file layers share: the test seam, and the form
// of our temporary files' names, so the start-up clean-up recognises exactly
// what the writers make and nothing else.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace tw::platform::fs::detail {

// The test seam's hook; trivially destroyed, so a worker writing at exit can
// still read it.
inline std::atomic<FaultHook> faultHook{nullptr};

// The system error a write step fails with when the hook injects a fault,
// else 0: `refused` for a refusal, `diskFull` for a full disk.
template <typename Code>
Code injectedError(WriteStep step, Code refused, Code diskFull) {
  const FaultHook hook = faultHook.load();
  switch (hook ? hook(step) : Fault::None) {
    case Fault::Refused:
      return refused;
    case Fault::DiskFull:
      return diskFull;
    case Fault::None:
      break;
  }
  return 0;
}

// "<name>.tw<pid>-", then a tag of letters and digits, then ".tmp". The
// process id tells which writer may own the file.
inline std::string temporaryPrefix(std::string_view name, std::uint32_t processId) {
  return std::string(name) + ".tw" + std::to_string(processId) + "-";
}
inline constexpr std::string_view kTemporarySuffix = ".tmp";

inline bool isTagCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The writer's process id when `file` is a temporary name of one of `names`.
inline std::optional<std::uint32_t> temporaryOwner(std::string_view file,
                                                   const std::vector<std::string>& names) {
  if (file.size() <= kTemporarySuffix.size() ||
      file.substr(file.size() - kTemporarySuffix.size()) != kTemporarySuffix)
    return std::nullopt;
  file.remove_suffix(kTemporarySuffix.size());
  for (const std::string& name : names) {
    if (file.size() <= name.size() + 3 || file.substr(0, name.size()) != name ||
        file.substr(name.size(), 3) != ".tw")
      continue;
    std::string_view rest = file.substr(name.size() + 3);
    std::uint64_t pid = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9')
      pid = pid * 10 + static_cast<unsigned>(rest[digits++] - '0');
    if (digits == 0 || pid == 0 || pid > 0xFFFFFFFFull) continue;
    if (digits >= rest.size() || rest[digits] != '-') continue;
    std::string_view tag = rest.substr(digits + 1);
    if (tag.empty() || tag.size() > 32) continue;
    bool tagged = true;
    for (char c : tag) tagged = tagged && isTagCharacter(c);
    if (tagged) return static_cast<std::uint32_t>(pid);
  }
  return std::nullopt;
}

// The test seam's point hook; trivially destroyed like the fault hook.
inline std::atomic<PointHook> pointHook{nullptr};

inline void reached(WritePoint point) {
  if (const PointHook hook = pointHook.load()) hook(point);
}

// The journal of a rewrite in place: "<file>.twjournal", a header line
// "TWJ1 <length> <checksum>" and the file's new bytes. It is named only once
// whole and flushed; the header still guards against taking a damaged one
// (a disk that reordered writes at a power cut) for the file's content.
inline constexpr std::string_view kJournalSuffix = ".twjournal";

// FNV-1a, 64 bits: enough to tell a damaged journal, and the same on the
// 32-bit build (no long, no floating point).
inline std::uint64_t journalChecksum(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

inline std::string hex64(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

inline std::string journalText(std::string_view bytes) {
  return "TWJ1 " + std::to_string(static_cast<std::uint64_t>(bytes.size())) + " " +
         hex64(journalChecksum(bytes)) + "\n" + std::string(bytes);
}

// The file's bytes a journal holds, or nothing when it is not a whole journal.
inline std::optional<std::string> journalContent(std::string_view text) {
  constexpr std::string_view kMagic = "TWJ1 ";
  if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  const std::size_t lineEnd = text.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const std::string_view header = text.substr(kMagic.size(), lineEnd - kMagic.size());
  const std::size_t blank = header.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank > 19) return std::nullopt;
  std::uint64_t length = 0;
  for (char c : header.substr(0, blank)) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<unsigned>(c - '0');
  }
  const std::string_view body = text.substr(lineEnd + 1);
  if (length != body.size() || header.substr(blank + 1) != hex64(journalChecksum(body)))
    return std::nullopt;
  return std::string(body);
}

}  // namespace tw::platform::fs::detail
