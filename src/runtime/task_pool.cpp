#include "runtime/task_pool.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace orvandel {
namespace {

// Tasks may block for a long time (a child process, a login popup waiting minutes), so a fixed
// pool could starve: a new worker is started whenever a task arrives and no worker is idle.
// Workers never end; the pool holds as many threads as the peak of concurrent tasks.
class TaskPool {
 public:
  void push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size()) {
      std::thread([this] { work(); }).detach();
      ++idle_;  // counted as idle from now on, so one burst does not start one thread per task
                // twice
    }
    ready_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !queue_.empty(); });
      auto task = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task has nobody to report to; the worker stays usable for the next one.
      }
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
};

TaskPool& shared_pool() {
  // Never destroyed: workers may still be blocked inside a task when the process exits.
  static auto* pool = new TaskPool;
  return *pool;
}

}  // namespace

void spawn_detached(std::function<void()> task) { shared_pool().push(std::move(task)); }

}  // namespace orvandel
