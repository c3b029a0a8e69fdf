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

}  // namespace tw::platform::fs::detail
