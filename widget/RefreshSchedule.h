#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the widget shows a refresh and when it runs the next one: the texts of
// weather_1 while a refresh runs and after it fails, and the periods of
// Timer1 and Timer2.
namespace tw::widget {

// Timer1: the redraw this long after a successful refresh.
inline constexpr uint32_t kRedrawDelayMs = 100;
// After a resume from sleep, the refresh this long after the wake-up: the
// network may need a moment (the 30 s retry covers a longer wait).
inline constexpr uint32_t kResumeRefreshDelayMs = 3000;
// Timer2's period after a failed refresh.
inline constexpr uint32_t kRetryPeriodMs = 30000;
// The interval the settings file gives when it has none, and what Timer2
// keeps at start when the stored one is no whole number.
inline constexpr int kDefaultIntervalMinutes = 120;
// The largest period the platform timers take (USER_TIMER_MAXIMUM, about 24.8 days).
inline constexpr uint32_t kLongestPeriodMs = 0x7FFFFFFF;
// "失败,30秒后重试..." in GBK; the comma and the dots are ASCII.
inline constexpr std::string_view kRefreshFailedText =
    "\xCA\xA7\xB0\xDC,30\xC3\xEB\xBA\xF3\xD6\xD8\xCA\xD4...";

// "更新中" + n in decimal + "%..." in GBK.
std::string progressText(int n);

// A whole number drawn uniformly from lo to hi, both included. Any thread.
int drawProgress(int lo, int hi);

// Timer2's period after a success for `interval` minutes: interval × 60000 ms.
// Only a hand-edited settings file holds the values outside the dialog's
// range: a negative interval never fires, like 0, and one whose period does
// not fit the platform timer gets the longest period it takes.
uint32_t refreshPeriodMs(int intervalMinutes);

}  // namespace tw::widget
