/*
 * Stores each city's forecast, and the parts beside it, in files whose contents are checked before
 * use. Saving turns the value into JSON, puts a one-line header before it and hands the whole to
 * writeFileAtomically. Loading goes the other way: readSmallFile bounds the read, unframed checks
 * header, length and hash, and only then is the JSON parsed field by field. A failed write throws,
 * while a file that cannot be used comes back as nothing. The store itself holds just the folder
 * path, and the word that opens the header keeps the two kinds of file apart.
 */
#include "gateway/DocumentStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "gateway/Log.h"
#include "gateway/ProviderJson.h"
#include "gateway/UpstreamError.h"
#include "gateway/WeatherText.h"

namespace tw::gateway {

namespace {

// unframed compares this word exactly, so changing it makes files already on disk be ignored. It
// must hold no space and at most 31 characters, or the header no longer scans.
constexpr const char* kMagic = "tw-forecast-1";
constexpr const char* kExtrasMagic = "tw-extras-1";

// The result is stored in the files, so a change to this function makes existing ones fail their
// check. Bytes are taken as unsigned so that those above 0x7F do not sign-extend into the upper
// bits, and the product wraps modulo 2^64.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Reads errno, so call it before another system call can overwrite the reason.
std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Closes its descriptor on every way out of the scope, exceptions included; -1 means there is
// nothing to close. Do not copy one: both copies would close the same descriptor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // write may take fewer bytes than offered: if 4096 of 10000 are taken, the next turn offers
    // the remaining 5904. An interrupted call wrote nothing and is simply repeated.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(failure("cannot write", path));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string dayText(core::Date d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

}  // namespace

void writeFileAtomically(const std::string& path, const std::string& bytes) {
  // A name of this write's own: two writers of one file never share (and
  // never rename away) each other's half-written copy; the later rename wins.
  static std::atomic<std::uint64_t> writes{0};
  // The copy sits in the target's own folder because rename cannot move a file across file
  // systems. The process id separates processes, the counter separates threads within one.
  std::string temp = path + ".new." + std::to_string(::getpid()) + "." + std::to_string(++writes);
  {
    // This scope closes the descriptor before the rename below.
    Fd out;
    // With O_EXCL a name that already exists is an error, so no other file's contents are ever
    // overwritten here.
    out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (out.fd < 0) throw std::runtime_error(failure("cannot create", temp));
    try {
      writeAll(out.fd, bytes, temp);
      // The bytes must be on the disk before the rename; otherwise a crash could leave the final
      // name on a file without its contents.
      if (::fsync(out.fd) != 0) throw std::runtime_error(failure("cannot flush", temp));
    } catch (...) {
      ::unlink(temp.c_str());  // a full disk leaves no half copies behind
      throw;
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    // unlink may have changed errno; the message has to give the reason rename failed.
    errno = saved;
    throw std::runtime_error(failure("cannot replace", path));
  }
  // The rename itself reaches the disk with the folder.
  std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 1 : path.rfind('/'));
  Fd dir;
  dir.fd = ::open(path.find('/') == std::string::npos ? "." : folder.c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure here is not reported, since the new file already stands under its final name.
  if (dir.fd >= 0) ::fsync(dir.fd);
}

std::optional<std::string> readSmallFile(const std::string& path, std::size_t maxBytes) {
  Fd in;
  // O_NONBLOCK keeps the open from waiting on a pipe with no writer; the check for a regular file
  // then turns the pipe away. That check uses the open descriptor, so it concerns the very file
  // that is read.
  in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > maxBytes)
    return std::nullopt;
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) return std::nullopt;  // grew while being read
  }
  return bytes;
}

std::string forecastToJson(const Forecast& forecast) {
  nlohmann::ordered_json days = nlohmann::ordered_json::array();
  for (const DayForecast& d : forecast.days)
    days.push_back({{"date", dayText(d.date)},
                    {"weather", d.weather},
                    {"high", d.high},
                    {"low", d.low},
                    {"wind", d.wind},
                    {"force", d.force},
                    {"dressTitle", d.dressTitle},
                    {"dressText", d.dressText}});
  // The inner braces pair a string with a value, which the library takes as an object member,
  // giving {"days":[...]}.
  return nlohmann::ordered_json{{"days", days}}.dump();
}

std::optional<Forecast> forecastFromJson(std::string_view text) {
  namespace pj = provider_json;
  try {
    nlohmann::json doc = pj::parseObject(text);
    const nlohmann::json& days = pj::member(doc, "days");
    // An empty list passes, so callers may get a forecast without days.
    if (!days.is_array() || days.size() > 16) return std::nullopt;
    Forecast forecast;
    for (const nlohmann::json& d : days) {
      if (!d.is_object()) return std::nullopt;
      DayForecast day;
      day.date = pj::isoDate(pj::member(d, "date"));
      // Each day must directly follow the one before: 30 April followed by 2 May, or by 30 April
      // again, rejects the whole text.
      if (!forecast.days.empty() && day.date != core::addDays(forecast.days.back().date, 1))
        return std::nullopt;
      day.weather = pj::text(d, "weather");
      day.high = pj::temperature(pj::member(d, "high"), "high");
      day.low = pj::temperature(pj::member(d, "low"), "low");
      if (day.low > day.high) return std::nullopt;
      day.wind = pj::text(d, "wind");
      day.force = pj::text(d, "force");
      day.dressTitle = pj::text(d, "dressTitle");
      day.dressText = pj::text(d, "dressText");
      forecast.days.push_back(std::move(day));
    }
    return forecast;
  } catch (const UpstreamError&) {
    // Both kinds of exception mean that the text does not have the stored form, so callers have a
    // single failure to handle.
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Trailing slashes go because the file paths add their own: "/var/tw//" becomes "/var/tw", while
// "/" alone stays.
DocumentStore::DocumentStore(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0)
    throw std::runtime_error(failure("state_dir: cannot use", folder_));
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("state_dir: " + folder_ + " is no folder");
  // Creating and renaming files in a folder takes both write and search permission. Checking now
  // reports a bad folder at construction and not at the first save.
  if (::access(folder_.c_str(), W_OK | X_OK) != 0)
    throw std::runtime_error(failure("state_dir: cannot write into", folder_));
}

namespace {

// The length counts the body alone. For the 11 bytes of {"days":[]} fetched at 1700000000, the
// header is the magic word, 1700000000, 11 and the hash as 16 hex digits.
std::string framed(const char* magic, std::int64_t fetched, const std::string& body) {
  char header[128];
  std::snprintf(header, sizeof header, "%s %lld %zu %016" PRIx64 "\n", magic,
                static_cast<long long>(fetched), body.size(), fnv1a(body));
  return header + body;
}

// The body of a framed file and its time, or nothing (logged) when any check fails.
std::optional<std::pair<std::string, long long>> unframed(const std::string& path,
                                                          const char* expected) {
  auto bytes = readSmallFile(path, DocumentStore::kMaxFileBytes);
  // Nothing is logged for a file that is missing, too large or unreadable; log lines begin with
  // the checks on the contents.
  if (!bytes) return std::nullopt;
  auto reject = [&](const char* why) -> std::optional<std::pair<std::string, long long>> {
    logLine(LogLevel::Warning, "ignoring " + path + ": " + why);
    return std::nullopt;
  };
  std::size_t newline = bytes->find('\n');
  if (newline == std::string::npos) return reject("no header");
  char magic[32] = {};
  long long fetched = 0;
  std::size_t length = 0;
  std::uint64_t hash = 0;
  int consumed = 0;
  std::string header = bytes->substr(0, newline);
  // %n records how far the scan got and is not counted among the four results. Comparing it with
  // the header's size refuses text after the hash.
  if (std::sscanf(header.c_str(), "%31s %lld %zu %16" SCNx64 "%n", magic, &fetched, &length, &hash,
                  &consumed) != 4 ||
      static_cast<std::size_t>(consumed) != header.size() || std::strcmp(magic, expected) != 0)
    return reject("not a file of this version");
  std::string body = bytes->substr(newline + 1);
  if (body.size() != length) return reject("cut short or grown");
  if (fnv1a(body) != hash) return reject("the contents do not match their hash");
  return std::make_pair(std::move(body), fetched);
}

}  // namespace

// One member per part kept, named as the part, with the time it was fetched.
std::string extrasToJson(const SavedExtras& e) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const PartRow& row : extraParts()) {
    const auto& value = e.values[partIndex(row.part)];
    // A part without a value is left out, and extrasFromJson reads a missing member as no value.
    if (!value) continue;
    nlohmann::ordered_json part = nlohmann::ordered_json::object();
    row.toJson(*value, part);
    part["fetched"] = e.fetched[partIndex(row.part)];
    doc[std::string(row.name)] = std::move(part);
  }
  return doc.dump();
}

std::optional<SavedExtras> extrasFromJson(std::string_view text) {
  namespace pj = provider_json;
  try {
    nlohmann::json doc = pj::parseObject(text);
    SavedExtras e;
    for (const PartRow& row : extraParts()) {
      auto it = doc.find(std::string(row.name));
      // Members the table does not name are never looked at, but one malformed part among those it
      // does name rejects the whole set.
      if (it == doc.end()) continue;
      if (!it->is_object()) return std::nullopt;
      const nlohmann::json& fetched = pj::member(*it, "fetched");
      if (!fetched.is_number_integer()) return std::nullopt;
      e.values[partIndex(row.part)] = row.fromJson(*it);
      e.fetched[partIndex(row.part)] = fetched.get<std::int64_t>();
    }
    return e;
  } catch (const UpstreamError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void DocumentStore::saveExtras(const CityRow& city, const SavedExtras& extras) const {
  // The header's time is 0 because each part carries its own; loadExtras does not use it.
  std::string file = framed(kExtrasMagic, 0, extrasToJson(extras));
  // readSmallFile applies the same limit to the whole file, header included, so a larger one could
  // be written but never read back.
  if (file.size() > kMaxFileBytes)
    throw std::runtime_error("the parts of " + std::string(city.code) + " are too large to keep");
  writeFileAtomically(folder_ + "/" + std::string(city.code) + ".extras", file);
}

std::optional<SavedExtras> DocumentStore::loadExtras(const CityRow& city) const {
  std::string path = folder_ + "/" + std::string(city.code) + ".extras";
  auto body = unframed(path, kExtrasMagic);
  if (!body) return std::nullopt;
  auto extras = extrasFromJson(body->first);
  if (!extras)
    logLine(LogLevel::Warning, "ignoring " + path + ": the parts are not in the stored form");
  return extras;
}

void DocumentStore::save(const CityRow& city, const Forecast& forecast,
                         std::chrono::system_clock::time_point fetchedAt) const {
  std::string body = forecastToJson(forecast);
  auto secondsSinceEpoch =
      std::chrono::duration_cast<std::chrono::seconds>(fetchedAt.time_since_epoch()).count();
  char header[128];
  // Same layout as framed() writes; both must stay in step with the scan in unframed.
  std::snprintf(header, sizeof header, "%s %lld %zu %016" PRIx64 "\n", kMagic,
                static_cast<long long>(secondsSinceEpoch), body.size(), fnv1a(body));
  std::string file = header + body;
  if (file.size() > kMaxFileBytes)
    throw std::runtime_error("the forecast of " + std::string(city.code) + " is too large to keep");
  writeFileAtomically(folder_ + "/" + std::string(city.code) + ".forecast", file);
}

std::optional<DocumentStore::Saved> DocumentStore::load(const CityRow& city) const {
  std::string path = folder_ + "/" + std::string(city.code) + ".forecast";
  auto framed = unframed(path, kMagic);
  if (!framed) return std::nullopt;
  // The hash shows that the bytes are those written; this parse shows that they still fit the form
  // expected now.
  auto forecast = forecastFromJson(framed->first);
  if (!forecast) {
    logLine(LogLevel::Warning, "ignoring " + path + ": the forecast is not in the stored form");
    return std::nullopt;
  }
  // The header keeps whole seconds, so the time given back lacks any fraction that save was given.
  return Saved{std::move(*forecast),
               std::chrono::system_clock::time_point(std::chrono::seconds(framed->second))};
}

}  // namespace tw::gateway
