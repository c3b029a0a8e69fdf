#include "platform/linux/session/SleepWatch.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace tw::platform::linux_session {

namespace {

// Waits for logind's PrepareForSleep(false) on the system bus, on a thread of
// its own that sleeps in the bus connection; each resume writes one byte.
void watchLogind(int notify) {
  dbus_threads_init_default();
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (!bus) {
    dbus_error_free(&error);
    return;
  }
  dbus_connection_set_exit_on_disconnect(bus, false);
  dbus_bus_add_match(
      bus, "type='signal',interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
      &error);
  if (dbus_error_is_set(&error)) {
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return;
  }
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      dbus_bool_t sleeping = true;
      if (dbus_message_is_signal(message, "org.freedesktop.login1.Manager", "PrepareForSleep") &&
          dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &sleeping,
                                DBUS_TYPE_INVALID) &&
          !sleeping) {
        const char byte = 1;
        if (write(notify, &byte, 1) < 0) {
          // The host is gone: nothing to tell.
        }
      }
      dbus_message_unref(message);
    }
  }
}

}  // namespace

SleepWatch::SleepWatch(EventLoop& loop, std::function<void()> onResumed, bool listenToLogind,
                       Clock boottime, Clock monotonic)
    : loop_(loop),
      onResumed_(std::move(onResumed)),
      boottime_(std::move(boottime)),
      monotonic_(std::move(monotonic)) {
  gap_ = boottime_() - monotonic_();
  if (!listenToLogind) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  pipeFd_ = fds[0];
  // The watcher takes no signal: a SIGTERM meant for the loop's signalfd
  // must not end the process on this thread, which never blocks it itself.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread([notify = fds[1]] {
    watchLogind(notify);
    close(notify);
  }).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  loop_.watchFd(pipeFd_, [this] { readPipe(); });
}

SleepWatch::~SleepWatch() {
  if (pipeFd_ >= 0) {
    loop_.unwatchFd(pipeFd_);
    close(pipeFd_);
  }
}

void SleepWatch::readPipe() {
  char bytes[16];
  const ssize_t n = read(pipeFd_, bytes, sizeof bytes);
  if (n > 0) {
    gap_ = boottime_() - monotonic_();
    if (onResumed_) onResumed_();
  } else if (n == 0) {
    // No system bus (or it went away): the watcher has ended, and its
    // closed pipe would wake every poll. The clock gap still tells a sleep.
    loop_.unwatchFd(pipeFd_);
    close(pipeFd_);
    pipeFd_ = -1;
  }
}

void SleepWatch::checkClockJump() {
  const int64_t gap = boottime_() - monotonic_();
  if (gap - gap_ > kJumpMs) {
    gap_ = gap;
    if (onResumed_) onResumed_();
  }
}

}  // namespace tw::platform::linux_session
