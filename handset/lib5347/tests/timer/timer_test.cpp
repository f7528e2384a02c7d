// The process's timer thread, the circular lists and the driver timers
// against the DSP stand-in.
#include "lib5347/timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hs/devices.h"
#include "hs/testing/temp_root.h"

namespace {

namespace dsp = hs::devices::dsp;

template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 3000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

TEST(CscList, PlaceAndRemoveKeepTheRingClosed) {
  CSC_NODE n[3];
  CSC_NODE* list = nullptr;
  for (auto& x : n) CSC_Place_On_List(&list, &x);
  EXPECT_EQ(list, &n[0]);
  EXPECT_EQ(n[0].previous, &n[2]);
  EXPECT_EQ(n[2].next, &n[0]);
  CSC_Remove_From_List(&list, &n[0]);
  EXPECT_EQ(list, &n[1]);
  EXPECT_EQ(n[1].previous, &n[2]);
  CSC_Remove_From_List(&list, &n[2]);
  EXPECT_EQ(n[1].next, &n[1]);
  CSC_Remove_From_List(&list, &n[1]);
  EXPECT_EQ(list, nullptr);
}

std::atomic<int> tmFired{0};

TEST(TmThread, TimersExpireOnTheTimerThread) {
  ASSERT_EQ(TM_Initialize(), TM_SUCCESS);
  static std::thread::id where;
  TM_TCB t{};
  ASSERT_EQ(TM_Create_Timer(
                &t, "thr",
                [](uint32_t id) {
                  where = std::this_thread::get_id();
                  tmFired += static_cast<int>(id);
                },
                5, 20, 10, 1),
            TM_SUCCESS);
  EXPECT_GT(TM_Read_Timer(), 0u);
  EXPECT_TRUE(eventually([] { return tmFired >= 15; }));
  EXPECT_NE(where, std::this_thread::get_id());
  ASSERT_EQ(TM_Control_Timer(&t, 0), TM_SUCCESS);
  EXPECT_EQ(TM_Delete_Timer(&t), TM_SUCCESS);
  EXPECT_EQ(TM_Total_Timers(), 0);
  TM_Remove();
}

class KtmTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    dsp::reset();
    hs::devices::createStandIns();
    calls = 0;
  }
  void TearDown() override {
    KTM_exit();
    dsp::reset();
  }
  static int callback(void* arg) {
    calls += *static_cast<int*>(arg);
    return 11;
  }
  static std::atomic<int> calls;
};
std::atomic<int> KtmTest::calls{0};

TEST_F(KtmTest, AddSetFireAndDelete) {
  ASSERT_EQ(KTM_Init(), 0);
  EXPECT_TRUE(eventually([] { return !dsp::queues().empty(); }));
  KTM_TIMER t{};
  static int arg = 3;
  ASSERT_EQ(KTM_AddTimer(&t, "ring-cadence", 7, 8, callback, &arg, 1), 0);
  EXPECT_STREQ(t.name, "ring-cadence");
  auto timers = dsp::timers();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].id, t.timer_id);
  EXPECT_EQ(timers[0].value1, 7u);
  EXPECT_EQ(timers[0].value2, 8u);
  EXPECT_EQ(timers[0].queue, dsp::queues()[0]);
  // The driver sees a handle, never an address.
  EXPECT_EQ(timers[0].blockWord, timers[0].callbackWord);

  ASSERT_EQ(KTM_SetTimer(&t, 20, 0, 3), 0);
  timers = dsp::timers();
  EXPECT_TRUE(timers[0].enabled);
  EXPECT_EQ(timers[0].oneShot, 20u);
  EXPECT_TRUE(eventually([] { return calls == 3; }));  // expires by itself
  EXPECT_TRUE(dsp::fire(t.timer_id));
  EXPECT_TRUE(eventually([] { return calls == 6; }));

  ASSERT_EQ(KTM_DelTimer(&t), 0);
  EXPECT_TRUE(dsp::timers().empty());
}

TEST_F(KtmTest, ForeignRecordsAreDroppedAndAHangUpStopsOnlyTheTimers) {
  ASSERT_EQ(KTM_Init(), 0);
  ASSERT_TRUE(eventually([] { return !dsp::queues().empty(); }));
  uint32_t q = dsp::queues()[0];
  KTM_TIMER t{};
  static int arg = 1;
  ASSERT_EQ(KTM_AddTimer(&t, "t", 0, 0, callback, &arg, 0), 0);
  uint32_t h = dsp::timers()[0].callbackWord;

  dsp::inject(q, h + 100, 0, t.timer_id, h + 100, 0);  // names no live timer
  dsp::inject(q + 5, h, h, t.timer_id, h, 0);          // another queue
  dsp::inject(q, h, h, t.timer_id + 1, h, 0);          // wrong timer id
  dsp::fire(t.timer_id);
  EXPECT_TRUE(eventually([] { return calls == 1; }));
  usleep(20000);
  EXPECT_EQ(calls, 1);

  dsp::hangUp();
  KTM_TIMER u{};
  // The process carries on; only the driver timers are gone.
  EXPECT_TRUE(eventually([&] { return KTM_AddTimer(&u, "u", 0, 0, callback, &arg, 0) == -1; }));
  EXPECT_EQ(KTM_AddTimer(nullptr, "x", 0, 0, callback, &arg, 0), -1);
  EXPECT_EQ(KTM_AddTimer(&u, "x", 0, 0, nullptr, &arg, 0), -1);
}

TEST_F(KtmTest, WithoutTheDevice) {
  std::remove(root.path("/dev/misc/dsp").c_str());
  EXPECT_EQ(KTM_Init(), -1);
  KTM_TIMER t{};
  EXPECT_EQ(KTM_SetTimer(&t, 1, 1, 1), -1);
}

}  // namespace
