#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tw::core {

// A calendar day. The program's date text is year "-" month "-" day in
// decimal without leading zeros, whatever the regional settings say.
struct Date {
  int year = 1;
  int month = 1;
  int day = 1;
  friend auto operator<=>(const Date&, const Date&) = default;
};

bool isValidDate(int year, int month, int day);  // year 1..9999, a real day

// "2010-8-10", "2010-12-1": no leading zeros.
std::string dateToText(Date date);

// A month, day, hour or minute with at least two digits: 8 -> "08", 12 -> "12"
// (what "%02d" gives, without linking a formatter for it).
std::string twoDigits(int n);

// Three decimal numbers separated by "-" (leading zeros allowed), a real date
// in years 1 to 9999; nothing for any other text.
std::optional<Date> tryParseDate(std::string_view text);
// The same, throwing Error "'%s' is not a valid date" with the text.
Date parseDate(std::string_view text);

// The day `days` later (or earlier); throws Error "'%s' is not a valid date"
// when the result leaves years 1 to 9999.
Date addDays(Date date, int days);

// Today in local time, from the system clock.
Date today();

}  // namespace tw::core
