#include "lib5347/shrec.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kKey = 4242;
constexpr int kSemKey = 4243;
constexpr int kSize = 84;

class ShrecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rm_shstruct(kKey, kSize, kSemKey, 1, 0);
    ASSERT_EQ(init_shstruct(kKey, kSize, kSemKey, 1, 0), 1);
  }
  void TearDown() override { rm_shstruct(kKey, kSize, kSemKey, 1, 0); }

  std::vector<uint8_t> snapshot() {
    void* p = nullptr;
    int semid = -1;
    EXPECT_EQ(getStructPointer(kKey, kSize, kSemKey, 1, 0, &p, &semid), 0);
    if (!p) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + kSize);
    EXPECT_EQ(releaseStructPointer(0, p, semid), 0);
    return out;
  }

  // True when the guarding semaphore is free right now (taken and given back).
  static bool lockIsFree() {
    int semid = semget(kSemKey, 1, 0666);
    struct sembuf op = {0, -1, static_cast<short>(IPC_NOWAIT | SEM_UNDO)};
    if (semop(semid, &op, 1) != 0) return false;
    op.sem_op = 1;
    semop(semid, &op, 1);
    return true;
  }
};

TEST_F(ShrecTest, CreateIsExclusiveAndRecreateZeroes) {
  EXPECT_EQ(snapshot(), std::vector<uint8_t>(kSize, 0));
  int32_t v = 0x11223344;
  ASSERT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U32, 8, &v), 0);

  // A second creator gets 0 and the contents stay.
  EXPECT_EQ(init_shstruct(kKey, kSize, kSemKey, 1, 0), 0);
  EXPECT_EQ(snapshot()[8], 0x44);

  EXPECT_EQ(rm_shstruct(kKey, kSize, kSemKey, 1, 0), 1);
  EXPECT_EQ(init_shstruct(kKey, kSize, kSemKey, 1, 0), 1);
  EXPECT_EQ(snapshot(), std::vector<uint8_t>(kSize, 0));
  EXPECT_TRUE(lockIsFree());
}

// A record stays attached between accesses, and one made anew under the same
// key (removed by another process, then created again) is read anew.
TEST_F(ShrecTest, ARecordStaysAttachedUntilItIsMadeAnew) {
  const uint32_t v = 0x11223344;
  ASSERT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U32, 8, &v), 0);
  uint32_t got = 0;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(getStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U32, 8, &got), 0);
  EXPECT_EQ(got, v);
  const int old = shmget(kKey, kSize, 0600);
  shmid_ds ds{};
  ASSERT_EQ(shmctl(old, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_nattch, 1u) << "attached once";
  // Another process's removal leaves our attachment; the new record is not it.
  ASSERT_EQ(shmctl(old, IPC_RMID, nullptr), 0);
  const int fresh = shmget(kKey, kSize, 0666 | IPC_CREAT | IPC_EXCL);
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(getStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U32, 8, &got), 0);
  EXPECT_EQ(got, 0u) << "the new record's bytes";
  EXPECT_NE(shmctl(old, IPC_STAT, &ds), 0) << "the old record went with its last attachment";
}

TEST_F(ShrecTest, FieldModesCopyExactWidthsAtAnyOffset) {
  struct Case {
    int mode;
    int offset;
    size_t width;
  };
  const Case cases[] = {{SHREC_MODE_U8, 0, 1},
                        {SHREC_MODE_U16, 3, 2},
                        {SHREC_MODE_U32, 5, 4},
                        {SHREC_MODE_U32, 80, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " offset " << c.offset);
    ASSERT_EQ(rm_shstruct(kKey, kSize, kSemKey, 1, 0), 1);
    ASSERT_EQ(init_shstruct(kKey, kSize, kSemKey, 1, 0), 1);
    const uint8_t src[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    ASSERT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, c.mode, c.offset, src), 0);
    std::vector<uint8_t> rec = snapshot();
    for (int i = 0; i < kSize; ++i) {
      bool inside = i >= c.offset && i < c.offset + static_cast<int>(c.width);
      EXPECT_EQ(rec[i], inside ? src[i - c.offset] : 0) << "byte " << i;
    }
    uint8_t dst[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(getStructVal(kKey, kSize, kSemKey, 1, 0, c.mode, c.offset, dst), 0);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(dst[i], i < c.width ? src[i] : 0xEE);
  }
}

TEST_F(ShrecTest, StringsCarryTheirNulAndStayInsideTheRecord) {
  char fill[kSize];
  std::memset(fill, 'x', sizeof fill);
  fill[kSize - 1] = 0;
  ASSERT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U8 + 10, 0, fill), 0);
  ASSERT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_STRING, 10, "abc"), 0);
  std::vector<uint8_t> rec = snapshot();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&rec[10]), 4), std::string("abc\0", 4));
  EXPECT_EQ(rec[14], 'x');
  char out[kSize + 8];
  ASSERT_EQ(getStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_STRING, 10, out), 0);
  EXPECT_STREQ(out, "abc");

  // A text running past the end is cut so its NUL is the record's last byte.
  ASSERT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_STRING, kSize - 3, "123456"), 0);
  rec = snapshot();
  EXPECT_EQ(rec[kSize - 3], '1');
  EXPECT_EQ(rec[kSize - 2], '2');
  EXPECT_EQ(rec[kSize - 1], 0);
  // A record that ends without a NUL still reads out terminated, within the field.
  uint8_t last[1] = {'z'};
  ASSERT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U8, kSize - 1, last), 0);
  std::memset(out, 'q', sizeof out);
  ASSERT_EQ(getStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_STRING, kSize - 3, out), 0);
  EXPECT_STREQ(out, "12");
}

TEST_F(ShrecTest, RejectsFieldsOutsideAndMissingRecords) {
  uint8_t buf[8] = {};
  EXPECT_EQ(getStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U32, kSize - 3, buf), -1);
  EXPECT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U8, kSize, buf), -1);
  EXPECT_EQ(setStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U8, -1, buf), -1);
  EXPECT_EQ(getStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_STRING, kSize, buf), -1);
  EXPECT_TRUE(lockIsFree());

  void* p = nullptr;
  int semid = -1;
  EXPECT_EQ(getStructVal(kKey + 100, kSize, kSemKey + 100, 1, 0, SHREC_MODE_U8, 0, buf), -1);
  EXPECT_EQ(getStructPointer(kKey + 100, kSize, kSemKey + 100, 1, 0, &p, &semid), -1);
  EXPECT_EQ(p, nullptr);
  // Larger than the segment that exists.
  EXPECT_EQ(getStructPointer(kKey, kSize * 2, kSemKey, 1, 0, &p, &semid), -1);
}

TEST_F(ShrecTest, TwoProcessesShareTheRecordAndADeadHolderFreesTheLock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void* p = nullptr;
    int semid = -1;
    if (getStructPointer(kKey, kSize, kSemKey, 1, 0, &p, &semid) != 0) _exit(1);
    static_cast<uint8_t*>(p)[20] = 0x5A;
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();  // dies holding the lock
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_FALSE(lockIsFree());

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  uint8_t v = 0;
  ASSERT_EQ(getStructVal(kKey, kSize, kSemKey, 1, 0, SHREC_MODE_U8, 20, &v), 0);
  EXPECT_EQ(v, 0x5A);
  EXPECT_TRUE(lockIsFree());
}

TEST(ShrecSem, RemovedSetFails) {
  int semid = semget(IPC_PRIVATE, 1, 0600);
  ASSERT_GE(semid, 0);
  semctl(semid, 0, IPC_RMID);
  EXPECT_EQ(sem_p(semid, 0), -1);
  EXPECT_EQ(sem_v(semid, 0), -1);
}

}  // namespace
