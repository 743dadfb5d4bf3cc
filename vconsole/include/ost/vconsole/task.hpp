// A lazily started coroutine task that can be awaited by another task. The firmware of the
// virtual console is written as ordinary sequential code in such tasks; it suspends at every
// byte it moves on the link and is resumed when the PC's side of the byte slot completes.
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace ost::vconsole {

namespace detail {

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
    std::coroutine_handle<> next = h.promise().continuation;
    return next ? next : std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() const noexcept { std::terminate(); }
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task;

template <typename Promise>
class TaskBase {
 public:
  TaskBase() = default;
  explicit TaskBase(std::coroutine_handle<Promise> h) : handle_(h) {}
  TaskBase(TaskBase&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  TaskBase& operator=(TaskBase&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  TaskBase(const TaskBase&) = delete;
  TaskBase& operator=(const TaskBase&) = delete;
  ~TaskBase() {
    if (handle_) handle_.destroy();
  }

  // Runs a top-level task until its first suspension.
  void start() { handle_.resume(); }
  bool done() const { return !handle_ || handle_.done(); }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
    handle_.promise().continuation = caller;
    return handle_;
  }

 protected:
  std::coroutine_handle<Promise> handle_;
};

template <typename T>
struct TaskPromise : detail::PromiseBase {
  T value{};
  Task<T> get_return_object();
  void return_value(T v) { value = std::move(v); }
};

template <>
struct TaskPromise<void> : detail::PromiseBase {
  Task<void> get_return_object();
  void return_void() const noexcept {}
};

template <typename T>
class [[nodiscard]] Task : public TaskBase<TaskPromise<T>> {
 public:
  using promise_type = TaskPromise<T>;
  using TaskBase<TaskPromise<T>>::TaskBase;
  T await_resume() { return std::move(this->handle_.promise().value); }
};

template <>
class [[nodiscard]] Task<void> : public TaskBase<TaskPromise<void>> {
 public:
  using promise_type = TaskPromise<void>;
  using TaskBase<TaskPromise<void>>::TaskBase;
  void await_resume() const noexcept {}
};

template <typename T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

}  // namespace ost::vconsole
