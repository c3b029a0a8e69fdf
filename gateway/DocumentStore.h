#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "gateway/CityTable.h"
#include "gateway/Extras.h"
#include "gateway/Forecast.h"
#include "gateway/PartTable.h"

namespace tw::gateway {

// The last good forecast of each city on disk, so a gateway restarted while
// the provider is down still has something to serve. One file per city,
// "<code>.forecast" in the folder: a header line (format, fetch time, length
// and FNV-1a hash of the rest) and the forecast as JSON. Files are replaced
// whole (written beside, flushed, renamed), and one that fails any check
// when read back is ignored, never half used.
// The parts beside a city's forecast as kept on disk, each with the Unix
// time it was fetched.
struct SavedExtras {
  // Indexed by Part (the forecast's unused).
  std::array<std::optional<PartValue>, kParts> values;
  std::array<std::int64_t, kParts> fetched{};
};

class DocumentStore {
 public:
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;

  struct Saved {
    Forecast forecast;
    std::chrono::system_clock::time_point fetchedAt;
  };

  // The folder must exist and be writable (throws std::runtime_error naming
  // the path and the reason otherwise).
  explicit DocumentStore(std::string folder);

  // Throws std::runtime_error when the file cannot be written.
  void save(const CityRow& city, const Forecast& forecast,
            std::chrono::system_clock::time_point fetchedAt) const;
  // Nothing when there is no file or it fails a check (logged).
  std::optional<Saved> load(const CityRow& city) const;

  // The parts beside the forecast, "<code>.extras" in the same form (their
  // own format name); the same checks when read back.
  void saveExtras(const CityRow& city, const SavedExtras& extras) const;
  std::optional<SavedExtras> loadExtras(const CityRow& city) const;

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// Replaces `path` with `bytes` or leaves it as it was: written to a file
// beside it, flushed to the disk, renamed over it. Throws std::runtime_error.
void writeFileAtomically(const std::string& path, const std::string& bytes);

// The contents of a regular file of at most `maxBytes`, or nothing.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxBytes);

// The forecast as the store writes it, and back (nothing when the text is
// not exactly that form).
std::string forecastToJson(const Forecast& forecast);
std::optional<Forecast> forecastFromJson(std::string_view text);
std::string extrasToJson(const SavedExtras& extras);
std::optional<SavedExtras> extrasFromJson(std::string_view text);

}  // namespace tw::gateway
