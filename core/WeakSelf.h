#pragma once

#include <memory>

namespace tw::core {

// Weak references to an object that is not itself owned by a shared_ptr, so
// that work queued for later (a posted task, a timer, a worker's report) can
// tell whether the object still exists before it touches it. The object
// keeps one as a member and hands out weak(); once the WeakSelf is reset or
// destroyed, every weak reference has expired. It owns only an empty token:
// the object's lifetime stays its owner's business, so the check and the use
// belong on the thread that destroys the object.
template <class T>
class WeakSelf {
 public:
  explicit WeakSelf(T* self) : self_(std::make_shared<char>(), self) {}
  WeakSelf(const WeakSelf&) = delete;
  WeakSelf& operator=(const WeakSelf&) = delete;

  std::weak_ptr<T> weak() const { return self_; }
  // Expires every weak reference now, before the object's own teardown.
  void reset() { self_.reset(); }

 private:
  std::shared_ptr<T> self_;  // aliases the token: shares its lifetime, points at the object
};

}  // namespace tw::core
