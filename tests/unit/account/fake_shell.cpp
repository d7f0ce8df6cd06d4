/*
 * Runs one worker thread as the shell's main thread. Jobs are queued under mutex_ and taken one at
 * a time by loop(), which runs each with the lock released, so every hook and every use of
 * windows_ happens on that thread. Calls from the code under test either post a job and return
 * (request_close) or block until it has run through run_on_main. The test side waits on the
 * counters builds_, event_hooks_ and destroyed_ through the one condition variable changed_, which
 * is notified after each job. The destructor sets stopping_, and the loop empties the queue before
 * it exits.
 */
#include "fake_shell.h"

#include <future>

namespace orvandel::testing {

// main_ is the last member declared, so the thread starts only after mutex_, changed_ and jobs_
// have been built.
FakeShell::FakeShell() : main_([this] { loop(); }) {}

FakeShell::~FakeShell() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  main_.join();
}

void FakeShell::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Only an empty queue ends the loop, so jobs queued before stopping_ was set still run.
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The lock is released while a job runs, so the job can take mutex_ itself to bump a counter
    // and other threads can post meanwhile.
    lock.unlock();
    job();
    lock.lock();
    // Every waiter is woken after each job so wait_for_build and wait_for_destroyed recheck their
    // counters.
    changed_.notify_all();
  }
}

void FakeShell::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

// Blocks the caller until the job has run on the main thread, which is why the job may capture the
// caller's locals by reference. A job must not call it, since the new job would queue behind the
// one that is waiting.
void FakeShell::run_on_main(const std::function<void()>& job) {
  std::promise<void> done;
  post([&] {
    job();
    done.set_value();
  });
  done.get_future().wait();
}

bool FakeShell::has_window(const std::string& label) {
  bool found = false;
  run_on_main([&] { found = windows_.count(label) != 0; });
  return found;
}

// The request is counted at once, but the window is removed later on the main thread. A label with
// no window still counts as a request but adds no destruction.
void FakeShell::request_close(const std::string& label) {
  {
    std::lock_guard lock(mutex_);
    ++close_requests_;
  }
  post([this, label] {
    const auto found = windows_.find(label);
    if (found == windows_.end()) return;
    // The window is moved out and erased before its hook sees Destroyed, so the map no longer
    // holds it while the hook runs.
    Window gone = std::move(found->second);
    windows_.erase(found);
    if (gone.events) gone.events(WindowEvent::Destroyed);
    std::lock_guard lock(mutex_);
    ++destroyed_;
  });
}

// A refusal set by refuse_builds_with, or an existing window with the same label, returns that
// text and builds nothing. Otherwise the navigation hook is stored and called at once with the
// spec's url, and its answer goes to first_navigations_.
std::optional<std::string> FakeShell::build_window(const WindowSpec& spec, NavigationHook hook) {
  std::optional<std::string> refusal;
  run_on_main([&] {
    {
      std::lock_guard lock(mutex_);
      refusal = refusal_;
    }
    if (!refusal && windows_.count(spec.label) != 0)
      refusal = "a window labelled " + spec.label + " exists";
    if (refusal) return;
    windows_[spec.label].navigation = std::move(hook);
    // The shell asks the hook about the first navigation too.
    const bool allowed = windows_[spec.label].navigation(spec.url);
    std::lock_guard lock(mutex_);
    first_navigations_.push_back(allowed);
    last_spec_ = spec;
    ++builds_;
  });
  // The counters changed under mutex_ inside the job; this notify wakes wait_for_build in addition
  // to the one in loop().
  changed_.notify_all();
  return refusal;
}

// event_hooks_ is counted even when no window has that label.
void FakeShell::on_window_event(const std::string& label, WindowEventHook hook) {
  run_on_main([&] {
    const auto found = windows_.find(label);
    if (found != windows_.end()) found->second.events = std::move(hook);
    std::lock_guard lock(mutex_);
    ++event_hooks_;
  });
  changed_.notify_all();
}

void FakeShell::refuse_builds_with(std::string text) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(text);
}

WindowSpec FakeShell::wait_for_build(int count) {
  std::unique_lock lock(mutex_);
  // Both counters are needed because building a window and giving it an event hook are two
  // separate calls. Waiting for both means the window's Destroyed event has a hook by the time the
  // test acts.
  changed_.wait(lock, [&] { return builds_ >= count && event_hooks_ >= count; });
  // last_spec_ is set by every successful build, so it is present once builds_ has reached count.
  return *last_spec_;
}

std::optional<bool> FakeShell::navigate(const std::string& label, const std::string& address) {
  std::optional<bool> allowed;
  run_on_main([&] {
    const auto found = windows_.find(label);
    if (found != windows_.end()) allowed = found->second.navigation(address);
  });
  return allowed;
}

std::vector<bool> FakeShell::navigate_each(const std::string& label,
                                           const std::vector<std::string>& addresses) {
  std::vector<bool> allowed;
  run_on_main([&] {
    const auto found = windows_.find(label);
    if (found == windows_.end()) return;
    // All addresses go through the hook inside one job, so nothing posted meanwhile, such as a
    // close request, runs between them.
    for (const auto& address : addresses) allowed.push_back(found->second.navigation(address));
  });
  return allowed;
}

void FakeShell::wait_for_destroyed(int count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return destroyed_ >= count; });
}

int FakeShell::close_requests() const {
  std::lock_guard lock(mutex_);
  return close_requests_;
}

std::vector<bool> FakeShell::first_navigations() const {
  std::lock_guard lock(mutex_);
  return first_navigations_;
}

}  // namespace orvandel::testing
