// The application timers' delta list, driven by an injected clock.
#include <gtest/gtest.h>

#include <vector>

#include "../../src/timer/timer_core.h"

namespace {

using lib5347::timer::TimerCore;

std::vector<uint32_t> fired;
void routine(uint32_t id) {
  fired.push_back(id);
}

class TmCoreTest : public ::testing::Test {
 protected:
  TmCoreTest() : core([this] { return now; }) { core.reset(); }
  void SetUp() override { fired.clear(); }
  // Moves the clock forward 1 ms at a time, running what falls due.
  void advance(uint64_t ms) {
    while (core.runDue()) {
    }
    for (uint64_t i = 0; i < ms; ++i) {
      ++now;
      while (core.runDue()) {
      }
    }
  }
  std::vector<uint32_t> deltas() {
    std::vector<uint32_t> d;
    for (auto& [t, delta] : core.activeList()) d.push_back(delta);
    return d;
  }

  uint64_t now = 1000;
  TimerCore core;
  TM_TCB a{}, b{}, c{};
};

TEST_F(TmCoreTest, EqualTimesExpireInStartOrder) {
  ASSERT_EQ(core.create(&a, "first_timer", routine, 1, 100, 0, 1), TM_SUCCESS);
  ASSERT_EQ(core.create(&b, "second", routine, 2, 100, 0, 1), TM_SUCCESS);
  EXPECT_EQ(std::string(a.name, 8), std::string("first_\0\0", 8));
  EXPECT_EQ(deltas(), (std::vector<uint32_t>{100, 0}));
  advance(99);
  EXPECT_TRUE(fired.empty());
  advance(1);
  EXPECT_EQ(fired, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(a.enabled, 0);
  EXPECT_EQ(a.expirations, 1u);
  EXPECT_TRUE(deltas().empty());
  EXPECT_EQ(core.total(), 2);
}

TEST_F(TmCoreTest, RescheduledTimerRepeats) {
  ASSERT_EQ(core.create(&a, "rep", routine, 7, 50, 200, 1), TM_SUCCESS);
  advance(50);
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_EQ(a.expirations, 1u);
  EXPECT_EQ(a.enabled, 1);
  advance(199);
  EXPECT_EQ(fired.size(), 1u);
  advance(1);
  EXPECT_EQ(fired.size(), 2u);
  advance(200);
  EXPECT_EQ(a.expirations, 3u);
  EXPECT_EQ(core.timeLeft(), 200u);
}

TEST_F(TmCoreTest, StartingAndStoppingKeepEveryoneOnTime) {
  ASSERT_EQ(core.create(&a, "a", routine, 1, 100, 0, 1), TM_SUCCESS);
  ASSERT_EQ(core.create(&b, "b", routine, 2, 150, 0, 1), TM_SUCCESS);
  advance(40);
  ASSERT_EQ(core.create(&c, "c", routine, 3, 30, 0, 1), TM_SUCCESS);  // due at 70
  EXPECT_EQ(deltas(), (std::vector<uint32_t>{30, 30, 50}));
  EXPECT_EQ(core.timeLeft(), 30u);
  advance(30);
  EXPECT_EQ(fired, std::vector<uint32_t>{3});
  // Stopping the head passes its delta on, so b still expires at 150.
  advance(10);
  ASSERT_EQ(core.control(&a, 0), TM_SUCCESS);
  EXPECT_EQ(deltas().size(), 1u);
  advance(69);
  EXPECT_EQ(fired, std::vector<uint32_t>{3});
  advance(1);
  EXPECT_EQ(fired, (std::vector<uint32_t>{3, 2}));
}

TEST_F(TmCoreTest, ArgumentErrorsAndDeletion) {
  EXPECT_EQ(core.create(nullptr, "x", routine, 1, 10, 0, 0), TM_INVALID_TIMER);
  EXPECT_EQ(core.create(&a, "x", nullptr, 1, 10, 0, 0), TM_INVALID_FUNCTION);
  EXPECT_EQ(core.create(&a, "x", routine, 1, 10, 0, 2), TM_INVALID_ENABLE);
  EXPECT_EQ(core.create(&a, "x", routine, 1, 0, 0, 0), TM_INVALID_TIME);
  EXPECT_EQ(core.control(&a, 1), TM_INVALID_TIMER);  // never created
  EXPECT_EQ(core.total(), 0);

  ASSERT_EQ(core.create(&a, "x", routine, 1, 10, 0, 1), TM_SUCCESS);
  EXPECT_EQ(core.control(&a, 3), TM_INVALID_ENABLE);
  EXPECT_EQ(core.remove(&a), TM_NOT_DISABLED);
  EXPECT_EQ(core.resetTimer(&a, routine, 20, 0, 0), TM_NOT_DISABLED);
  advance(10);
  EXPECT_EQ(fired.size(), 1u);  // still ran
  EXPECT_EQ(core.resetTimer(&a, routine, 0, 0, 0), TM_INVALID_TIME);
  ASSERT_EQ(core.resetTimer(&a, routine, 20, 0, 1), TM_SUCCESS);
  EXPECT_EQ(a.expirations, 0u);
  ASSERT_EQ(core.control(&a, 0), TM_SUCCESS);
  EXPECT_EQ(core.remove(&a), TM_SUCCESS);
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(core.total(), 0);
  EXPECT_EQ(core.remove(&a), TM_INVALID_TIMER);
}

// An expired one-shot timer enabled again starts with its reschedule time, 0.
// Nothing is armed with 0: it runs with the next expiry, and the timers that
// are running keep their times.
TEST_F(TmCoreTest, ReenabledOneShotWaitsForTheNextExpiry) {
  ASSERT_EQ(core.create(&a, "a", routine, 1, 10, 0, 1), TM_SUCCESS);
  ASSERT_EQ(core.create(&b, "b", routine, 2, 100, 0, 1), TM_SUCCESS);
  advance(10);
  ASSERT_EQ(fired, std::vector<uint32_t>{1});
  ASSERT_EQ(core.control(&a, 1), TM_SUCCESS);
  EXPECT_EQ(core.timeLeft(), 90u) << "b's arming stands";
  advance(89);
  EXPECT_EQ(fired, std::vector<uint32_t>{1});
  advance(1);
  EXPECT_EQ(fired, (std::vector<uint32_t>{1, 2, 1}));
  EXPECT_TRUE(deltas().empty());

  // With nothing else running nothing is armed; the next timer started brings it along.
  ASSERT_EQ(core.control(&a, 1), TM_SUCCESS);
  EXPECT_EQ(core.timeLeft(), 0u);
  uint64_t at = 0;
  EXPECT_FALSE(core.dueAt(&at));
  advance(50);
  EXPECT_EQ(fired.size(), 3u);
  ASSERT_EQ(core.create(&c, "c", routine, 3, 30, 0, 1), TM_SUCCESS);
  EXPECT_EQ(deltas(), (std::vector<uint32_t>{30, 0}));
  advance(29);
  EXPECT_EQ(fired.size(), 3u);
  advance(1);
  EXPECT_EQ(fired, (std::vector<uint32_t>{1, 2, 1, 3, 1}));
}

TM_TCB* chained = nullptr;
TimerCore* chainCore = nullptr;
void chainRoutine(uint32_t id) {
  fired.push_back(id);
  if (id == 1) chainCore->control(chained, 1);
}

TEST_F(TmCoreTest, RoutinesMayStartTimers) {
  chainCore = &core;
  chained = &b;
  ASSERT_EQ(core.create(&a, "a", chainRoutine, 1, 20, 0, 1), TM_SUCCESS);
  ASSERT_EQ(core.create(&b, "b", chainRoutine, 2, 30, 0, 0), TM_SUCCESS);
  ASSERT_EQ(core.create(&c, "c", chainRoutine, 3, 40, 0, 1), TM_SUCCESS);
  advance(20);
  EXPECT_EQ(fired, std::vector<uint32_t>{1});
  advance(20);
  EXPECT_EQ(fired, (std::vector<uint32_t>{1, 3}));
  advance(10);
  EXPECT_EQ(fired, (std::vector<uint32_t>{1, 3, 2}));
}

}  // namespace
