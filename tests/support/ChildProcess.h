#pragma once

// Starting a program that lies beside the test program, and waiting for its end.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/Environment.h"
#include "platform/FileSystem.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace tw::test {

struct ChildExit {
  bool started = false;
  bool ended = false;  // by itself, within the time given
  int status = -1;     // exit code; a signal counts as -1
  std::uint32_t processId = 0;
};

// Runs `name` (".exe" added on Windows) from the test program's folder with
// `args` and waits for it; a child still running after `timeout` is killed.
inline ChildExit runSibling(std::string name, const std::vector<std::string>& args,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  std::string self = platform::executablePath();
  auto slash = self.find_last_of("\\/");
  std::string program =
      (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + name;
  ChildExit result;
#ifdef _WIN32
  auto wide = [](const std::string& gbk) {
    int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), out.data(), n);
    return out;
  };
  std::wstring command = L"\"" + wide(program + ".exe") + L"\"";
  for (const std::string& arg : args) command += L" \"" + wide(arg) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return result;
  result.started = true;
  result.processId = process.dwProcessId;
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.ended = true;
    result.status = static_cast<int>(code);
  } else {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
#else
  std::string native = platform::fs::nativePath(program);
  std::vector<std::string> texts{native};
  // Arguments pass as they are: paths stay in the program's own form.
  for (const std::string& arg : args) texts.push_back(arg);
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, native.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return result;
  result.started = true;
  result.processId = static_cast<std::uint32_t>(pid);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result.ended = true;
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
#endif
  return result;
}

}  // namespace tw::test
