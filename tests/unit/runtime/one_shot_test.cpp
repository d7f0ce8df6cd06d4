/*
 * Checks a one-value channel between threads: make gives a sender and a receiver, and recv_for
 * waits up to a timeout and reports a value, a timeout or a dropped sender. The tests fix that
 * only the first send counts, and that a moved sender still counts as alive.
 */
#include "runtime/one_shot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace orvandel {
namespace {

using namespace std::chrono_literals;

TEST(OneShot, DeliversTheValueSentFromAnotherThread) {
  auto [tx, rx] = OneShot<std::string>::make();
  std::thread sender([tx = std::move(tx)]() mutable { tx.send("done"); });
  auto got = rx.recv_for(30s);
  sender.join();
  ASSERT_EQ(got.status, RecvStatus::Value);
  EXPECT_EQ(*got.value, "done");
}

TEST(OneShot, TellsTimeOutFromDroppedSender) {
  {
    auto [tx, rx] = OneShot<int>::make();
    auto got = rx.recv_for(1ms);  // the sender is alive and silent
    EXPECT_EQ(got.status, RecvStatus::TimedOut);
    EXPECT_FALSE(got.value.has_value());
  }
  {
    auto [tx, rx] = OneShot<int>::make();
    // Moving tx into a local that dies at the end of the lambda drops the sender inside the
    // thread, so the receiver sees SenderDropped rather than TimedOut.
    std::thread dropper([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
    auto got = rx.recv_for(30s);
    dropper.join();
    EXPECT_EQ(got.status, RecvStatus::SenderDropped);
  }
}

TEST(OneShot, OnlyTheFirstSendCountsAndTheValueIsTakenOnce) {
  auto [tx, rx] = OneShot<int>::make();
  tx.send(1);
  tx.send(2);
  auto first = rx.recv_for(0ms);
  ASSERT_EQ(first.status, RecvStatus::Value);
  EXPECT_EQ(*first.value, 1);
  // Once the value has been taken, a second receive reports SenderDropped even though tx is still
  // in scope.
  EXPECT_EQ(rx.recv_for(0ms).status, RecvStatus::SenderDropped);
}

TEST(OneShot, MovedFromSenderDoesNotCountAsDropped) {
  auto [tx, rx] = OneShot<int>::make();
  auto moved = std::move(tx);
  EXPECT_EQ(rx.recv_for(1ms).status, RecvStatus::TimedOut);
  moved.send(7);
  EXPECT_EQ(*rx.recv_for(0ms).value, 7);
}

}  // namespace
}  // namespace orvandel
