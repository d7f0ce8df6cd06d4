#pragma once
// The program's one asynchronous task runtime: a pool of worker threads shared by every command
// that runs as a task. It is created on first use and lives until the process ends.
#include <functional>

namespace orvandel {

// Runs the task on a worker thread; nobody waits for it and it cannot be cancelled.
// A task that throws is ended there: the exception never reaches the caller or another task.
void spawn_detached(std::function<void()> task);

}  // namespace orvandel
