#include "runtime/task_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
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
    ASSERT_TRUE(spawn_detached([&, shared_tx] {
      all_started.arrive_and_wait();
      if (++finished == kTasks) shared_tx->send(true);
    }));
  }
  shared_tx.reset();
  auto got = rx.recv_for(60s);
  ASSERT_EQ(got.status, RecvStatus::Value);
  EXPECT_EQ(finished.load(), kTasks);
}

TEST(TaskPool, AThrowingTaskLeavesThePoolUsable) {
  ASSERT_TRUE(spawn_detached([] { throw std::runtime_error("boom"); }));
  auto [tx, rx] = OneShot<int>::make();
  auto shared_tx = std::make_shared<OneShot<int>::Sender>(std::move(tx));
  ASSERT_TRUE(spawn_detached([shared_tx] { shared_tx->send(5); }));
  shared_tx.reset();
  EXPECT_EQ(*rx.recv_for(60s).value, 5);
}

// Far more blocked tasks than the bound: no more threads than the bound, the rest wait their
// turn and every one runs once the blocked ones let go.
TEST(TaskPool, QueuesBeyondItsBoundAndRunsEveryTask) {
  constexpr std::size_t kBound = 8;
  constexpr int kTasks = 400 + kBound + 1;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch all_done(kTasks);
  std::atomic<int> ran{0};
  {
    TaskPool pool(kBound);
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_TRUE(pool.push([&, released] {
        released.wait();
        ++ran;
        all_done.count_down();
      }));
    }
    EXPECT_EQ(pool.threads(), kBound);
    EXPECT_EQ(ran.load(), 0);
    release.set_value();
    all_done.wait();
    EXPECT_EQ(pool.threads(), kBound);
  }
  EXPECT_EQ(ran.load(), kTasks);
}

// A stack no address space can hold makes every thread start fail, as an exhausted process does.
class UnstartableThreads {
 public:
  UnstartableThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_getattr_default_np(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 48);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~UnstartableThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

TEST(TaskPool, AFailedThreadStartFailsThatTaskOnly) {
  TaskPool pool(4);
  std::atomic<int> ran{0};
  {
    UnstartableThreads no_threads;
    auto pushed = pool.push([&] { ++ran; });
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().rfind("cannot run the call: no worker thread could be started: ", 0),
              0u)
        << pushed.error();
    EXPECT_EQ(pool.threads(), 0u);
  }
  std::latch done(1);
  ASSERT_TRUE(pool.push([&] {
    ++ran;
    done.count_down();
  }));
  done.wait();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace orvandel
