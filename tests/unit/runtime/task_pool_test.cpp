#include "runtime/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>

#include "runtime/one_shot.h"

namespace orvandel {
namespace {

using namespace std::chrono_literals;

// Every task waits until all of them have started, so this only finishes when the pool runs
// them side by side instead of queueing blocked tasks behind each other.
TEST(TaskPool, BlockingTasksDoNotStarveEachOther) {
  constexpr int kTasks = 24;
  std::latch all_started(kTasks);
  std::atomic<int> finished{0};
  auto [tx, rx] = OneShot<bool>::make();
  auto shared_tx = std::make_shared<OneShot<bool>::Sender>(std::move(tx));
  for (int i = 0; i < kTasks; ++i) {
    spawn_detached([&, shared_tx] {
      all_started.arrive_and_wait();
      if (++finished == kTasks) shared_tx->send(true);
    });
  }
  shared_tx.reset();
  auto got = rx.recv_for(60s);
  ASSERT_EQ(got.status, RecvStatus::Value);
  EXPECT_EQ(finished.load(), kTasks);
}

TEST(TaskPool, AThrowingTaskLeavesThePoolUsable) {
  spawn_detached([] { throw std::runtime_error("boom"); });
  auto [tx, rx] = OneShot<int>::make();
  auto shared_tx = std::make_shared<OneShot<int>::Sender>(std::move(tx));
  spawn_detached([shared_tx] { shared_tx->send(5); });
  shared_tx.reset();
  EXPECT_EQ(*rx.recv_for(60s).value, 5);
}

}  // namespace
}  // namespace orvandel
