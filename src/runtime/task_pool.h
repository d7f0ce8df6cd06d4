#pragma once
// The program's one asynchronous task runtime: a pool of worker threads shared by every command
// that runs as a task. It is created on first use and lives until the process ends.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/outcome.h"

namespace orvandel {

// Tasks may block for a long time (a child process, a login popup waiting minutes), so a worker
// is started whenever a task arrives and none is idle, up to a bound; beyond it tasks wait in
// order until a worker is free. The bound keeps calls that never end (a stuck child process)
// from starting threads until the process can start no more.
class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads);
  // Lets the queued tasks finish, then ends the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Fails, and the task never runs, when it needed a new worker and none could be started.
  Outcome<Done> push(std::function<void()> task);
  std::size_t threads() const;

 private:
  void work();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

inline constexpr std::size_t kMaxTaskThreads = 64;

// Runs the task on a worker thread of the shared pool; nobody waits for it and it cannot be
// cancelled. A task that throws is ended there: the exception never reaches the caller or
// another task. Fails with a text for the caller's answer when no worker could be started.
Outcome<Done> spawn_detached(std::function<void()> task);

}  // namespace orvandel
