#include "runtime/task_pool.h"

#include <system_error>

namespace orvandel {

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(max_threads) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

Outcome<Done> TaskPool::push(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ < queue_.size() && workers_.size() < max_threads_) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error& error) {
      // Out of threads or memory for a stack: this call fails, the running ones go on.
      queue_.pop_back();
      return fail(std::string("cannot run the call: no worker thread could be started: ") +
                  error.what());
    }
    ++idle_;  // idle from now on, so one burst does not start one thread per task twice
  }
  ready_.notify_one();
  return Done{};
}

std::size_t TaskPool::threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    --idle_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task has nobody to report to; the worker stays usable for the next one.
    }
    task = nullptr;  // its captures end here, outside the lock
    lock.lock();
    ++idle_;
  }
}

Outcome<Done> spawn_detached(std::function<void()> task) {
  // Never destroyed: workers may still be blocked inside a task when the process exits.
  static auto* pool = new TaskPool(kMaxTaskThreads);
  return pool->push(std::move(task));
}

}  // namespace orvandel
