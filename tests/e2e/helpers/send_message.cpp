// A test-only Windows program for the end-to-end tests: sends one window
// message to the top-level window of a class, as the system itself would
// (a resume from sleep, a display change). It is no part of the shipped program.
//
//   send_message.exe <window class> <message> <wParam> <lParam>
//
// Numbers are decimal or 0x-prefixed hexadecimal. Exit code 0 when the
// window took the message, 1 when no window of that class exists or the
// message timed out, 2 on bad arguments.

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool parse(const char* text, unsigned long long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text, &end, 0);
  return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long message = 0, wParam = 0, lParam = 0;
  if (argc != 5 || !parse(argv[2], message) || !parse(argv[3], wParam) || !parse(argv[4], lParam) ||
      message > 0xFFFF) {
    std::fprintf(stderr, "usage: send_message <window class> <message> <wParam> <lParam>\n");
    return 2;
  }
  const std::string className = argv[1];
  HWND window = FindWindowA(className.c_str(), nullptr);
  if (!window) {
    std::fprintf(stderr, "no window of class %s\n", className.c_str());
    return 1;
  }
  DWORD_PTR result = 0;
  // A time-out instead of a hang when the program does not answer.
  if (!SendMessageTimeoutA(window, static_cast<UINT>(message), static_cast<WPARAM>(wParam),
                           static_cast<LPARAM>(lParam), SMTO_ABORTIFHUNG, 5000, &result)) {
    std::fprintf(stderr, "the message was not taken\n");
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(result));
  return 0;
}
