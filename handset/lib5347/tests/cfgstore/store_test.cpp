#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "cfgstore/store_fixture.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"
#include "lib5347/profiles.h"
#include "lib5347/status.h"

using l5347::cfgstore::blockOf;

// The layout is cfgmgr's: every block in order, no gap, 56640 bytes in all.
TEST(StoreLayout, OffsetTableCoversTheStore) {
  struct Row {
    size_t offset, size;
  };
  const Row rows[] = {
      {0, 4},
      {CFG_OFF_MISC, CFG_MISC_SIZE},
      {CFG_OFF_PROFILE_NAMES, 4 * CFG_PROFILE_NAME_SIZE},
      {CFG_OFF_WLAN_PROFILES, 4 * CFG_WLAN_PROFILE_SIZE},
      {CFG_OFF_PROMPT_USER, CFG_PROMPT_TEXT_SIZE},
      {CFG_OFF_PROMPT_PASSWORD, CFG_PROMPT_TEXT_SIZE},
      {CFG_OFF_NETWORK_PROFILES, 4 * CFG_NETWORK_PROFILE_SIZE},
      {CFG_OFF_USB, CFG_USB_SIZE},
      {CFG_OFF_GLOBAL_MODE, CFG_GLOBAL_MODE_SIZE},
      {CFG_OFF_UNUSED_6160, 844},
      {CFG_OFF_SYSLOG, CFG_SYSLOG_SIZE},
      {CFG_OFF_VRTQ, CFG_VRTQ_SIZE},
      {CFG_OFF_UI, CFG_UI_SIZE},
      {CFG_OFF_URL, CFG_URL_SIZE},
      {CFG_OFF_SECURITY, CFG_SECURITY_SIZE},
      {CFG_OFF_MFG_INFO, CFG_MFG_INFO_SIZE},
      {CFG_OFF_MFG_VAR, CFG_MFG_VAR_SIZE},
      {CFG_OFF_STATUS, CFG_STATUS_SIZE},
      {CFG_OFF_UNUSED_13564, 4},
      {CFG_OFF_WAVELINK, CFG_WAVELINK_SIZE},
      {CFG_OFF_SERVICES, CFG_SERVICES_SIZE},
      {CFG_OFF_BLUETOOTH, CFG_BLUETOOTH_SIZE},
  };
  size_t at = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(r.offset, at);
    at = r.offset + r.size;
  }
  EXPECT_EQ(at, size_t{CFG_STORE_SIZE});
  EXPECT_EQ(CFG_OFF_SELECTED_PROFILE, 13348);
  EXPECT_EQ(blockOf(CFG_WLAN_PROFILE, 3).offset, 380u + 3 * 1184);
  EXPECT_EQ(blockOf(CFG_NETWORK_PROFILE, 2).offset, 5244u + 2 * 144);
  EXPECT_EQ(blockOf(5).size, 0u);
  EXPECT_EQ(blockOf(10).size, 0u);
}

TEST(StoreMissing, EveryAccessFailsWithoutBlocking) {
  hs::testing::TempRoot root;
  std::vector<uint8_t> buf(CFG_SERVICES_SIZE);
  EXPECT_EQ(getCfgData(buf.data(), 0, CFG_MISC, 0), 0);
  EXPECT_EQ(setCfgData(buf.data(), CFG_MISC), 0);
  EXPECT_EQ(getMfgInfo(buf.data()), 0);
  EXPECT_EQ(getMfgInfoElem(1, buf.data()), -1);
  l5347::cfgstore::resetClient();
}

using Store = StoreTest;

// cfgmgr's objects: the keys from the resolved "/tmp", 56640 bytes, 17
// semaphores that start unlocked.
TEST_F(Store, CfgmgrCreatesTheStoreTheClientFinds) {
  std::string tmp = root.path("/tmp");
  int shmid = shmget(ftok(tmp.c_str(), 121), 0, 0);
  ASSERT_GE(shmid, 0);
  shmid_ds shm{};
  ASSERT_EQ(shmctl(shmid, IPC_STAT, &shm), 0);
  EXPECT_EQ(shm.shm_segsz, size_t{CFG_STORE_SIZE});
  int semid = semget(ftok(tmp.c_str(), 120), 0, 0);
  ASSERT_EQ(semid, fake.semId());
  semid_ds sem{};
  union {
    int val;
    semid_ds* buf;
    unsigned short* array;
  } arg;
  arg.buf = &sem;
  ASSERT_EQ(semctl(semid, 0, IPC_STAT, arg), 0);
  EXPECT_EQ(sem.sem_nsems, 17u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(semctl(semid, i, GETVAL), 1) << i;
  ASSERT_NE(l5347::cfgstore::attach(), nullptr);
}

// Every group of the store goes out and in whole; a change is announced once,
// after the write, with the group's event; an unchanged write is silent.
TEST_F(Store, EveryGroupRoundTripsWithItsEvent) {
  struct Case {
    int type;
    int event;
    size_t offset;  // a byte that stays valid when changed
  };
  const Case cases[] = {
      {CFG_VRTQ, 4, 0},      {CFG_MISC, 5, 0},         {CFG_SYSLOG, 7, 0},
      {CFG_UI, 8, 4},        {CFG_URL, 9, 2000},       {CFG_SECURITY, 10, 140},
      {CFG_USB, 13, 4},      {CFG_GLOBAL_MODE, 25, 6}, {CFG_WAVELINK, 37, 300},
      {CFG_SERVICES, 39, 4}, {CFG_BLUETOOTH, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<uint8_t> g(CFG_SERVICES_SIZE + 1, 0xEE);
    size_t size = blockOf(c.type).size;
    ASSERT_EQ(getCfgData(g.data(), 0, c.type, 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(g.begin(), g.begin() + size), stored(c.type));
    EXPECT_EQ(g[size], 0xEE) << "copied past the group";

    ASSERT_EQ(setCfgData(g.data(), c.type), 1);
    expectNoEvent();

    g[c.offset] ^= (c.type == CFG_MISC) ? 'A' : 1;
    ASSERT_EQ(setCfgData(g.data(), c.type), 1);
    EXPECT_EQ(nextMessage(), (std::vector<int32_t>{1, c.event, 0, 0}));
    EXPECT_EQ(stored(c.type), std::vector<uint8_t>(g.begin(), g.begin() + size));
  }
}

TEST_F(Store, TypesWithoutGroupOrWriterStoreNothing) {
  std::vector<uint8_t> g(CFG_SERVICES_SIZE, 0x5A);
  for (int type : {0, 1, 2, 5, 10, 11}) EXPECT_EQ(setCfgData(g.data(), type), 1) << type;
  EXPECT_EQ(stored(CFG_STATUS)[0], 0);
  EXPECT_EQ(getCfgData(g.data(), 0, 5, 0), 1);
  EXPECT_EQ(g[0], 0x5A);
  EXPECT_EQ(getCfgData(g.data(), 0, 17, 0), 0);
  expectNoEvent();
}

TEST_F(Store, BluetoothEventDependsOnTheFirstWord) {
  uint8_t bt[8] = {};
  hs::storeU32le(bt + 4, 7);
  ASSERT_EQ(setCfgData(bt, CFG_BLUETOOTH), 1);
  EXPECT_EQ(nextMessage()[1], 0);
  hs::storeU32le(bt, 2);
  ASSERT_EQ(setCfgData(bt, CFG_BLUETOOTH), 1);
  EXPECT_EQ(nextMessage()[1], 40);
}

TEST_F(Store, ServicesIdentifierAloneIsNoChangeUnlessForced) {
  std::vector<uint8_t> s(CFG_SERVICES_SIZE);
  ASSERT_EQ(getCfgData(s.data(), 0, CFG_SERVICES, 0), 1);
  hs::storeU32le(s.data() + 8, 1);
  std::memcpy(s.data() + 12 + 263, "Svc", 4);
  ASSERT_EQ(setCfgData(s.data(), CFG_SERVICES), 1);
  EXPECT_EQ(nextMessage()[1], 39);

  std::memcpy(s.data() + 12 + 1053, "42", 3);
  ASSERT_EQ(setCfgData(s.data(), CFG_SERVICES), 1);
  expectNoEvent();
  EXPECT_EQ(stored(CFG_SERVICES)[12 + 1053], 0) << "identifier-only change was stored";

  l5347::cfgstore::forceServicesUpdate();
  ASSERT_EQ(setCfgData(s.data(), CFG_SERVICES), 1);
  EXPECT_EQ(nextMessage()[1], 39);
  EXPECT_EQ(stored(CFG_SERVICES)[12 + 1053], '4');
}

// A count from the caller beyond 32 must not make the comparison run past
// the group.
TEST_F(Store, ServicesCountBeyondBoundStaysInsideTheGroup) {
  std::vector<uint8_t> s(CFG_SERVICES_SIZE);
  ASSERT_EQ(getCfgData(s.data(), 0, CFG_SERVICES, 0), 1);
  hs::storeU32le(s.data() + 8, 0x7FFFFFFF);
  hs::storeU32le(fake.store() + CFG_OFF_SERVICES + 8, 0x7FFFFFFF);
  s[40000] = 1;
  EXPECT_EQ(setCfgData(s.data(), CFG_SERVICES), 1);
}

TEST_F(Store, InvalidGroupIsStoredAnyway) {
  std::vector<uint8_t> misc(CFG_MISC_SIZE);
  ASSERT_EQ(getCfgData(misc.data(), 0, CFG_MISC, 0), 1);
  hs::storeU32le(misc.data() + 28, 9);  // language choice out of range
  cfg_errno = 0;
  ASSERT_EQ(setCfgData(misc.data(), CFG_MISC), 1);
  EXPECT_STREQ(cfg_strerror(cfg_errno), "config misc language choice");
  EXPECT_EQ(stored(CFG_MISC), misc);
  EXPECT_EQ(nextMessage()[1], 5);
}

TEST_F(Store, ProfileIndexAboveThreeMeansTheSelectedOne) {
  put(l5347::wlan::ssid, "second", 2);
  put(l5347::status::selectedProfile, 2);
  std::vector<uint8_t> p(CFG_WLAN_PROFILE_SIZE, 0x11);
  ASSERT_EQ(getCfgData(p.data(), 7, CFG_WLAN_PROFILE, 0), 1);
  EXPECT_EQ(p, stored(CFG_WLAN_PROFILE, 2));

  put(l5347::status::selectedProfile, -1);
  std::vector<uint8_t> q(CFG_WLAN_PROFILE_SIZE, 0x11);
  EXPECT_EQ(getCfgData(q.data(), 7, CFG_WLAN_PROFILE, 0), 1);
  EXPECT_EQ(q, std::vector<uint8_t>(CFG_WLAN_PROFILE_SIZE, 0x11));
  EXPECT_EQ(getCfgData(q.data(), -1, CFG_WLAN_PROFILE, 0), 0) << "no negative entry";
}

TEST_F(Store, PromptedCredentialsReplaceProfileZerosOnlyWithFlagAndMode) {
  uint8_t* s = fake.store();
  std::memcpy(s + CFG_OFF_PROMPT_USER, "typed", 6);
  std::memcpy(s + CFG_OFF_PROMPT_PASSWORD, "secret", 7);
  std::memcpy(s + CFG_OFF_WLAN_PROFILES + 88, "own", 4);
  for (int mode = 0; mode <= 8; ++mode) {
    for (int flag : {0, 1}) {
      put(l5347::wlan::securityMode, mode);
      std::vector<uint8_t> p(CFG_WLAN_PROFILE_SIZE);
      ASSERT_EQ(getCfgData(p.data(), 0, CFG_WLAN_PROFILE, flag), 1);
      bool prompted = flag && (mode == 3 || mode == 4 || mode == 5 || mode == 7);
      EXPECT_STREQ(reinterpret_cast<char*>(p.data() + 88), prompted ? "typed" : "own")
          << mode << "/" << flag;
      EXPECT_STREQ(reinterpret_cast<char*>(p.data() + 152), prompted ? "secret" : "");
    }
  }
  // Never for another profile.
  put(l5347::wlan::securityMode, WLAN_SEC_EAP_FAST, 1);
  std::vector<uint8_t> p(CFG_WLAN_PROFILE_SIZE);
  ASSERT_EQ(getCfgData(p.data(), 1, CFG_WLAN_PROFILE, 1), 1);
  EXPECT_EQ(p[88], 0);
}

TEST_F(Store, ManufacturingElements) {
  uint8_t out[32] = {};
  EXPECT_EQ(getMfgInfoElem(1, out), 1);
  EXPECT_EQ(out[5], 0x55);
  EXPECT_EQ(getMfgInfoElem(128, out), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "HANDSET");
  EXPECT_EQ(getMfgInfoElem(4, out), 0) << "bit clear in the mask";
  EXPECT_EQ(getMfgInfoElem(3, out), 0) << "not an element";
  // An element-128 text without its NUL stays inside its field.
  std::memset(fake.store() + CFG_OFF_MFG_VAR + 36, 'x', 20);
  std::memset(out, 0x7F, sizeof out);
  EXPECT_EQ(getMfgInfoElem(128, out), 1);
  EXPECT_EQ(strlen(reinterpret_cast<char*>(out)), 19u);
  uint8_t info[CFG_MFG_INFO_SIZE];
  EXPECT_EQ(getMfgInfo(info), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(info), "HQ-5347T");
}

// A peer that closed the connection fails the next send, and the one after
// that connects again.
TEST_F(Store, LostCfgmgrConnectionIsReopenedByTheNextMessage) {
  ASSERT_EQ(l5347::cfgstore::send_event_cfgmgr(1, 5), 0);
  ASSERT_EQ(nextMessage()[1], 5);
  fake.dropClients();
  // The drop is done once the fake's thread has closed it; a send may still
  // slip into the kernel buffer before the close is seen, so send until one
  // fails.
  int rc = 0;
  for (int i = 0; i < 100 && rc == 0; ++i) {
    rc = l5347::cfgstore::send_event_cfgmgr(1, 6);
    if (rc == 0) usleep(10000);
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(l5347::cfgstore::send_event_cfgmgr(1, 77), 0);
  // Messages sent before the drop may have been read; the reconnect's is last.
  ASSERT_TRUE(fake.waitForMessages(2));
  for (int i = 0; i < 200 && fake.messages().back().event() != 77; ++i) usleep(10000);
  EXPECT_EQ(fake.messages().back().event(), 77);
}

TEST_F(Store, RequestsWaitForTheTypeSevenResult) {
  uint8_t kind[4] = {2, 0, 0, 0};
  EXPECT_EQ(l5347::cfgstore::send_message(5, kind, 4, true), 0);
  fake.setReplyResult(3);
  EXPECT_EQ(l5347::cfgstore::send_message(5, kind, 4, true), 3);
}

TEST_F(Store, SyslogWriteKeepsAFlashCopyThatReadsBack) {
  std::vector<uint8_t> g(CFG_SYSLOG_SIZE);
  ASSERT_EQ(getCfgData(g.data(), 0, CFG_SYSLOG, 0), 1);
  hs::storeU16le(g.data() + 2, 7);
  ASSERT_EQ(setCfgData(g.data(), CFG_SYSLOG), 1);
  std::string file = root.readFile(SYSLOG_FLASH_PATH);
  ASSERT_EQ(file.size(), size_t{CFG_SYSLOG_SIZE});
  EXPECT_EQ(std::memcmp(file.data(), g.data(), g.size()), 0);
  struct stat st;
  ASSERT_EQ(stat(root.path(SYSLOG_FLASH_PATH).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  std::vector<uint8_t> back(CFG_SYSLOG_SIZE, 0xFF);
  EXPECT_EQ(readSyslogConfig(back.data()), 0);
  EXPECT_EQ(back, g);
}

TEST_F(Store, SyslogFlashCopyThatIsShortOrInvalidIsRefused) {
  std::vector<uint8_t> back(CFG_SYSLOG_SIZE, 0xFF);
  EXPECT_EQ(readSyslogConfig(back.data()), -1) << "missing";
  EXPECT_EQ(back, std::vector<uint8_t>(CFG_SYSLOG_SIZE, 0));

  root.writeFile(SYSLOG_FLASH_PATH, std::string(100, '\0'));
  EXPECT_EQ(readSyslogConfig(back.data()), -1) << "short";
  EXPECT_TRUE(root.exists(SYSLOG_FLASH_PATH));

  std::vector<uint8_t> g = stored(CFG_SYSLOG);
  hs::storeU16le(g.data() + 130, 5);  // file size below 10
  ASSERT_EQ(writeSyslogConfigToFlash(g.data()), 0);
  EXPECT_EQ(readSyslogConfig(back.data()), -1) << "invalid";
  EXPECT_FALSE(root.exists(SYSLOG_FLASH_PATH)) << "an invalid copy is deleted";
}
