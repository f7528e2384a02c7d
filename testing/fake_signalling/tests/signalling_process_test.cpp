// The signalling client, the call-state record and the call logs against the
// fake signalling process running as a second program.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/temp_root.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/shrec.h"
#include "lib5347/signalling.h"

namespace {

class SignallingProcess : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    for (const char* d : {"/etc", "/var", "/var/tmp"}) mkdir(hs::resolvePath(d).c_str(), 0755);
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    ASSERT_EQ(initGVRTQVarStruct(), 1);
    std::string program = hs::testing::binaryDir() + "/fakes/fake_signalling";
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once it has registered and made its queue.
    ASSERT_TRUE(eventually([] {
      return SIG3_getRegisterOk() == 1 && access(hs::resolvePath(SK_QUEUE_PATH).c_str(), F_OK) == 0;
    }));
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGTERM);
      // A stuck program is a failure, never a hang.
      bool ended = eventually([this] { return waitpid(child_, nullptr, WNOHANG) == child_; });
      if (!ended) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
      }
      EXPECT_TRUE(ended) << "fake_signalling did not stop on SIGTERM";
    }
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  }
  template <class F>
  static bool eventually(F f) {
    for (int i = 0; i < 300; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  pid_t child_ = -1;
};

TEST_F(SignallingProcess, ADialBecomesAPlacedCallWithAFreshIdAndEnds) {
  char number[25] = {}, label[41] = {};
  ASSERT_EQ(getPrimaryLineNumber(number, label), 0);
  EXPECT_STREQ(number, "1000") << "written by the other process";

  CidEntry earlier{};
  hs::ByteWriter(earlier.bytes, sizeof earlier.bytes)
      .fixedStringAt(l5347::calllog::phone.offset, "2001", 33);
  ASSERT_GE(SIG3GUI_addToCidList(1, &earlier), 0);
  // The queue's name appears just before the process opens it for reading.
  ASSERT_TRUE(eventually([] { return SK_sendDial("5551234", 0, 0, 1) == 1; }));
  ASSERT_TRUE(eventually([] { return SIG3GUI_getCountFromCidList(1) == 2; }));
  CidEntry placed{}, first{};
  ASSERT_EQ(SIG3GUI_getCidFromCidList(1, &placed, CID_NEWEST), 1);
  SIG3GUI_getCidFromCidList(1, &first, 0);
  hs::ByteReader r(placed.bytes, sizeof placed.bytes);
  EXPECT_EQ(r.fixedStringAt(l5347::calllog::phone.offset, 33), "5551234");
  EXPECT_GT(
      r.i32leAt(l5347::calllog::transId.offset),
      hs::ByteReader(first.bytes, sizeof first.bytes).i32leAt(l5347::calllog::transId.offset));
  EXPECT_EQ(getCurrentCallState(), 5);

  ASSERT_EQ(SK_handleEvent("KEY_ONHOOK", nullptr), 1);
  EXPECT_TRUE(eventually([] { return getCurrentCallState() == 2; }));
}

}  // namespace
