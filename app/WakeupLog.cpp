#include "app/WakeupLog.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tw::app {

namespace {

struct Entry {
  ULONGLONG ms;
  UINT message;
  WPARAM wParam;
  HWND window;
  wchar_t windowClass[40];
};

HHOOK hook = nullptr;
ULONGLONG started = 0;
std::vector<Entry>* entries = nullptr;
std::wstring* logPath = nullptr;

// NOTE: capped, so a busy run cannot grow without bound; an idle minute holds a few dozen.
constexpr size_t kMaxEntries = 200000;

LRESULT CALLBACK onGetMessage(int code, WPARAM removal, LPARAM lParam) {
  if (code == HC_ACTION && removal == PM_REMOVE && entries && entries->size() < kMaxEntries) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    Entry entry{GetTickCount64() - started, msg->message, msg->wParam, msg->hwnd, L"-"};
    // The class is looked up now: at exit the window may be gone.
    if (msg->hwnd && !GetClassNameW(msg->hwnd, entry.windowClass, 40))
      lstrcpyW(entry.windowClass, L"?");
    entries->push_back(entry);
  }
  return CallNextHookEx(hook, code, removal, lParam);
}

std::string hex(std::uint64_t value, int minDigits) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[value % 16]);
    value /= 16;
  } while (value != 0 || static_cast<int>(digits.size()) < minDigits);
  return "0x" + digits;
}

// One line: "<ms> <message in hex> <wParam> <window class> <window>". Put
// together by hand: a printf here would link the C runtime's formatter into
// the shipped program for the sake of a measuring aid.
std::string line(const Entry& e) {
  std::string text = std::to_string(e.ms) + " " + hex(e.message, 4) + " " +
                     std::to_string(static_cast<unsigned long long>(e.wParam)) + " ";
  for (const wchar_t* c = e.windowClass; *c; ++c) text += *c < 0x80 ? static_cast<char>(*c) : '?';
  return text + " " + hex(reinterpret_cast<std::uintptr_t>(e.window), 1) + "\n";
}

}  // namespace

WakeupLog::WakeupLog() {
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(L"TW_WAKEUP_LOG", path, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return;
  logPath = new std::wstring(path, n);
  entries = new std::vector<Entry>();
  entries->reserve(4096);
  started = GetTickCount64();
  hook = SetWindowsHookExW(WH_GETMESSAGE, &onGetMessage, nullptr, GetCurrentThreadId());
}

WakeupLog::~WakeupLog() {
  if (!hook) return;
  UnhookWindowsHookEx(hook);
  hook = nullptr;
  if (FILE* out = _wfopen(logPath->c_str(), L"w")) {
    for (const Entry& e : *entries) {
      std::string text = line(e);
      std::fwrite(text.data(), 1, text.size(), out);
    }
    std::fclose(out);
  }
  delete entries;
  entries = nullptr;
  delete logPath;
  logPath = nullptr;
}

}  // namespace tw::app
