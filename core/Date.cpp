#include "core/Date.h"

#include <ctime>

#include "core/Ascii.h"
#include "core/Error.h"

namespace tw::core {

namespace {

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// civil calendar algorithms), so adding days needs no loop over months.
long long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date civilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long y = yoe + era * 400 + (m <= 2);
  return Date{static_cast<int>(y), m, d};
}

// One decimal number of a date text; leading zeros are fine, a value too large
// for any date field stops the scan.
bool scanNumber(std::string_view text, std::size_t& at, int& value) {
  std::size_t start = at;
  long long n = 0;
  while (at < text.size() && ascii::isDigit(text[at])) {
    n = n * 10 + (text[at] - '0');
    if (n > 99999) return false;
    ++at;
  }
  value = static_cast<int>(n);
  return at > start;
}

}  // namespace

bool isValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month);
}

std::string dateToText(Date date) {
  return std::to_string(date.year) + "-" + std::to_string(date.month) + "-" +
         std::to_string(date.day);
}

std::string twoDigits(int n) {
  std::string text = std::to_string(n);
  return n >= 0 && n < 10 ? "0" + text : text;
}

std::optional<Date> tryParseDate(std::string_view text) {
  Date date;
  std::size_t at = 0;
  if (!scanNumber(text, at, date.year) || at >= text.size() || text[at++] != '-')
    return std::nullopt;
  if (!scanNumber(text, at, date.month) || at >= text.size() || text[at++] != '-')
    return std::nullopt;
  if (!scanNumber(text, at, date.day) || at != text.size()) return std::nullopt;
  if (!isValidDate(date.year, date.month, date.day)) return std::nullopt;
  return date;
}

Date parseDate(std::string_view text) {
  if (auto date = tryParseDate(text)) return *date;
  throw Error(format("'%s' is not a valid date", text));
}

Date addDays(Date date, int days) {
  Date result = civilFromDays(daysFromCivil(date.year, date.month, date.day) + days);
  if (!isValidDate(result.year, result.month, result.day)) {
    throw Error(format("'%s' is not a valid date", dateToText(result)));
  }
  return result;
}

Date today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace tw::core
