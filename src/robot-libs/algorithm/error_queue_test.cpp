/*
 * Runs queue groups with real writer and closer threads while the test's own thread reads. Short
 * sleeps let a writer park in Put, or let a queue change while the reader is already waiting. Each
 * thread must be joined before the group and flags it captured by reference go out of scope.
 */
#include "robot-libs/algorithm/error_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace robotlibs {
namespace {

using namespace std::chrono_literals;

TEST(ErrorQueues, FirstErrorEndsTheWaitAndIsTakenFromItsWriter) {
  ErrorQueues q(3);
  std::atomic<bool> returned{false};
  bool taken = false;
  std::thread writer([&] {
    taken = q.Put(1, base::Error("Robot Disconnected"));
    returned = true;
  });
  // Either side may arrive first: an early reader sleeps until Put notifies it. Queues 0 and 2
  // stay open and empty, so only queue 1 can become ready.
  auto err = q.WaitFirst({0, 1, 2});
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Robot Disconnected");
  writer.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(returned);
}

TEST(ErrorQueues, PutWaitsUntilTaken) {
  ErrorQueues q(1);
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    q.Put(0, base::Error("x"));
    returned = true;
  });
  // A writer that is slow to start leaves the flag false as well, so a loaded machine cannot make
  // the next check fail.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "an unbuffered hand-over waits for the reader";
  EXPECT_EQ(q.WaitFirst({0})->message(), "x");
  writer.join();
  EXPECT_TRUE(returned);
}

TEST(ErrorQueues, ClosedQueuesDropOutAndAllClosedEndsWithNoError) {
  ErrorQueues q(3);
  q.Close(0);
  q.Close(2);
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    q.Close(1);
  });
  // The wait drops queues 0 and 2, sleeps on queue 1 alone, and returns once closing it empties
  // the list.
  EXPECT_FALSE(q.WaitFirst({0, 1, 2}).has_value());
  closer.join();
}

TEST(ErrorQueues, AnErrorAfterOtherQueuesClosedIsStillSeen) {
  ErrorQueues q(3);
  q.Close(0);
  q.Close(1);
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    q.Put(2, base::Error("EOF", "eof"));
    q.Close(2);
  });
  auto err = q.WaitFirst({0, 1, 2});
  writer.join();
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(err->Is("eof"));
}

TEST(ErrorQueues, ReadyQueuesArePickedAtRandom) {
  // Both hand-overs are pending before the wait looks; a wait that always
  // preferred one queue would see only "a".
  std::set<std::string> seen;
  // With both errors pending, each round is an even choice, so 40 rounds miss one queue with a
  // chance of about 2 to the power of -39.
  for (int round = 0; round < 40 && seen.size() < 2; ++round) {
    ErrorQueues q(2);
    std::thread a([&] { q.Put(0, base::Error("a")); });
    std::thread b([&] { q.Put(1, base::Error("b")); });
    std::this_thread::sleep_for(20ms);
    seen.insert(q.WaitFirst({0, 1})->message());
    // Only one of the two errors was taken; without this call the other writer would stay in Put
    // and its join would hang.
    q.Abandon();
    a.join();
    b.join();
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ErrorQueues, AbandonReleasesWaitingAndLaterWriters) {
  ErrorQueues q(2);
  bool first = true, later = true;
  std::thread writer([&] { first = q.Put(0, base::Error("never taken")); });
  std::this_thread::sleep_for(20ms);
  q.Abandon();
  writer.join();
  // This Put runs on the test's own thread with no reader, so it returns only because the group
  // remembers being abandoned.
  later = q.Put(1, base::Error("too late"));
  EXPECT_FALSE(first);
  EXPECT_FALSE(later);
}

}  // namespace
}  // namespace robotlibs
