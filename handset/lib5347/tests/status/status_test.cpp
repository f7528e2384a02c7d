#include "lib5347/status.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfgstore/store_fixture.h"
#include "lib5347/fifo.h"
#include "lib5347/settings.h"
#include "libwlan/wlan_api.h"

using namespace l5347;

namespace {

class Status : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    wlanSim_reset();
    queue_ = fifoCreate("/var/tmp/evmgrque", 0);
    ASSERT_GE(queue_, 0);
  }
  void TearDown() override {
    fifoClose(queue_);
    StoreTest::TearDown();
  }
  // The words of the next posted event without its flag word; empty when none
  // is waiting (posting is synchronous, so none means none was sent).
  std::vector<int32_t> posted() {
    FifoMsg* m = nullptr;
    if (fifoRead(queue_, &m, FIFO_READ_POLL) != FIFO_READ_OK || !m) return {};
    EXPECT_EQ(m->type, 64);
    std::vector<int32_t> words(m->words, m->words + m->count);
    evqMsgFree(m);
    if (!words.empty()) {
      EXPECT_EQ(words.back(), 0) << "flag";
      words.pop_back();
    }
    return words;
  }
  int32_t word(size_t offset) const {
    return static_cast<int32_t>(hs::loadU32le(fake.store() + CFG_OFF_STATUS + offset));
  }
  void script(const char* path, const std::string& body) {
    root.writeFile(path, "#!/bin/sh\n" + body);
    chmod(root.path(path).c_str(), 0755);
  }

  int queue_ = -1;
};

using V = std::vector<int32_t>;

}  // namespace

TEST_F(Status, WordSettersPostOnlyChanges) {
  struct Case {
    int (*set)(int);
    int event;
    size_t offset;
  };
  const Case cases[] = {
      {setRTPStreamsStatus, 20, 52},      {setDSPChannelsStatus, 21, 56},
      {setTOSValueStatus, 23, 64},        {setDSPActiveStatus, 24, 68},
      {setDTIMPeriodStatus, 28, 104},     {setPreserveSyslogStatus, 30, 172},
      {setSignalStrengthStatus, 31, 176}, {setCfgDecryptStatus, 33, 180},
      {setTryRoamingStatus, 36, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    ASSERT_EQ(c.set(5), 1);
    EXPECT_EQ(word(c.offset), 5);
    EXPECT_EQ(posted(), (V{c.event, 5}));
    ASSERT_EQ(c.set(5), 1);
    EXPECT_EQ(posted(), V{});
  }
  int ui[4];
  ASSERT_EQ(setUIActiveStatus(1, 2, 3, 4), 1);
  EXPECT_EQ(posted(), (V{22, 1}));
  wlanSim_lastCallStatus(0, ui);
  EXPECT_EQ(ui[3], 4) << "the WLAN library is told first";
}

TEST_F(Status, ActivityFlagsPostTheWholeWordOnChange) {
  ASSERT_EQ(setRTPOutStatus(1), 1);
  EXPECT_EQ(posted(), (V{19, 2}));
  ASSERT_EQ(setRTPOutStatus(1), 1);
  EXPECT_EQ(posted(), V{});
  ASSERT_EQ(setCallStateStatus(1, 7, 8, 9), 1);
  EXPECT_EQ(posted(), (V{19, 3}));
  ASSERT_EQ(setVADStatus(1, 0, 0, 0), 1);
  ASSERT_EQ(setMulticastStatus(1), 1);
  ASSERT_EQ(setRTPInStatus(1), 1);
  posted();
  posted();
  EXPECT_EQ(posted(), (V{19, 0x1F}));
  ASSERT_EQ(setRTPOutStatus(0), 1);
  EXPECT_EQ(posted(), (V{19, 0x1D}));
  int call[4];
  wlanSim_lastCallStatus(1, call);
  EXPECT_EQ(call[1], 7);
}

TEST_F(Status, SelectedProfileStoresWordsAndPostsOnIndexChange) {
  const int32_t words[4] = {11, 12, 13, 14};
  ASSERT_EQ(setSelectedProfileStatus(2, words, 4), 1);
  EXPECT_EQ(posted(), (V{15, 2, 11, 12, 13, 14}));
  EXPECT_EQ(word(44), 2);
  const int32_t other[4] = {21, 22, 23, 24};
  ASSERT_EQ(setSelectedProfileStatus(2, other, 4), 1);
  EXPECT_EQ(posted(), V{}) << "same index";
  EXPECT_EQ(word(88), 21);
  EXPECT_EQ(word(100), 24);
  ASSERT_EQ(setSelectedProfileStatus(-1, nullptr, 9), 1);
  EXPECT_EQ(posted(), (V{15, -1}));
  // The event carries all the words given (up to 18); four are stored.
  const int32_t six[6] = {31, 32, 33, 34, 35, 36};
  ASSERT_EQ(setSelectedProfileStatus(1, six, 6), 1);
  EXPECT_EQ(posted(), (V{15, 1, 31, 32, 33, 34, 35, 36}));
  EXPECT_EQ(word(100), 34);
  EXPECT_EQ(word(104), 0) << "only four words are stored";
}

TEST_F(Status, DpmReasonsApNameTftpAndLeds) {
  ASSERT_EQ(setCertGenerationStatus(1), 1);
  EXPECT_EQ(posted(), (V{26, 1}));
  ASSERT_EQ(setCertGenerationStatus(1), 1);
  EXPECT_EQ(posted(), V{});
  ASSERT_EQ(setDPMPACProvisionStatus(1), 1);
  EXPECT_EQ(posted(), (V{26, 9}));
  ASSERT_EQ(setCertGenerationStatus(0), 1);
  EXPECT_EQ(posted(), (V{26, 8}));

  std::string longName(80, 'a');
  ASSERT_EQ(setAPNameStatus(longName.c_str()), 1);
  EXPECT_EQ(posted(), V{29});
  EXPECT_EQ(strlen(reinterpret_cast<char*>(fake.store() + CFG_OFF_STATUS + 108)), 63u);
  ASSERT_EQ(setAPNameStatus(longName.c_str()), 1);
  EXPECT_EQ(posted(), V{});

  StatusInfo rec{};
  set(rec, status::tftpStatus(10), 3);
  set(rec, status::loadServer, 0x0101A8C0u);
  ASSERT_EQ(setTftpStatus(&rec), 1);
  EXPECT_EQ(posted(), V{14});
  EXPECT_EQ(word(40), 3);
  ASSERT_EQ(setTftpStatus(&rec), 1);
  EXPECT_EQ(posted(), V{});
  ASSERT_EQ(setLoadServerStatus(&rec), 1);
  EXPECT_EQ(word(76), 0x0101A8C0);
  EXPECT_EQ(posted(), V{});

  ASSERT_EQ(setLEDStatusInfo(7, 5, 6), 1);
  EXPECT_EQ(word(192 + 28), 5);
  EXPECT_EQ(word(224 + 28), 6);
  EXPECT_EQ(setLEDStatusInfo(8, 1, 1), 0);
  EXPECT_EQ(sendResetNetwork(), 0);
  EXPECT_EQ(posted(), V{12});
}

TEST_F(Status, MissingStoreFailsQuietly) {
  fake.removeStore();
  cfgstore::resetClient();
  EXPECT_EQ(setRTPOutStatus(1), 0);
  EXPECT_EQ(posted(), V{});
}

TEST_F(Status, ResetAndTransferRequestsWaitForCfgmgr) {
  EXPECT_EQ(setNetworkConfigDefaults(), 1);
  EXPECT_EQ(nextMessage(), (V{5, 1, 0, 0}));
  EXPECT_EQ(exportPhoneConfig("server", "file.cfg"), 1);
  auto m = fake.messages().back();
  EXPECT_EQ(m.type, 3);
  EXPECT_EQ(m.text(0), "file.cfg");
  EXPECT_EQ(m.text(1), "server");
  std::string longText(200, 'x');
  EXPECT_EQ(importPhoneConfig(longText.c_str(), "b"), 1);
  EXPECT_EQ(fake.messages().back().text(1).size(), 127u);
  fake.setReplyResult(1);
  EXPECT_EQ(setUserConfigDefaults(), 0);

  fake.setReplyResult(0);
  put(misc::language, 2);
  EXPECT_EQ(exportXMLPhoneConfig("/var/tmp/cfg.bin"), 1);
  EXPECT_EQ(fake.messages().back().text(0), "");
  put(misc::language, 0);
  EXPECT_EQ(importXMLPhoneConfig("/var/tmp/cfg.bin"), 1);
  EXPECT_EQ(word(0), 0);
  EXPECT_EQ(get(cfgstore::inStore<MiscSettings>(fake.store()), misc::language), 2)
      << "the fake restored it";

  fake.stop();
  cfgstore::resetClient();
  EXPECT_EQ(setNetworkConfigDefaults(), 0) << "cfgmgr unreachable";
}

TEST_F(Status, FactoryResetRemovesMidletSuitesFirst) {
  script("/sbin/automidletinstall.sh", "echo \"$@\" >> \"$HANDSET_ROOT/var/tmp/midlet.log\"\n");
  auto s = std::make_unique<ServicesSettings>();
  ASSERT_EQ(getServicesSettings(s.get()), 1);
  set(*s, services::count, 3);
  set(*s, services::category(0), 1);
  set(*s, services::suiteId(0), "17");
  set(*s, services::category(1), 2);
  set(*s, services::suiteId(1), "18");
  set(*s, services::category(2), 1);
  set(*s, services::suiteId(2), "");
  ASSERT_EQ(setServicesSettings(s.get()), 1);
  EXPECT_EQ(getSuiteID(0), 17);
  EXPECT_EQ(getSuiteID(3), -1);
  EXPECT_EQ(setFactoryDefaults(), 1);
  EXPECT_EQ(root.readFile("/var/tmp/midlet.log"), "-u 17\n");
  auto msgs = fake.messages();
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(msgs[msgs.size() - 2].event(), 39) << "identifier cleared before the reset";
  EXPECT_EQ(msgs.back().line(), "5 0");
}

TEST_F(Status, UpdateServiceIdCountsAsAChange) {
  auto s = std::make_unique<ServicesSettings>();
  ASSERT_EQ(getServicesSettings(s.get()), 1);
  set(*s, services::count, 3);
  ASSERT_EQ(setServicesSettings(s.get()), 1);
  EXPECT_EQ(nextMessage()[1], 39);
  EXPECT_EQ(updateServiceID(1, "4242"), 0);
  EXPECT_EQ(nextMessage()[1], 39);
  EXPECT_EQ(getSuiteID(1), 4242);
  auto before = stored(CFG_SERVICES);
  EXPECT_EQ(updateServiceID(32, "1"), -1);
  EXPECT_EQ(updateServiceID(3, "1"), -1);
  EXPECT_EQ(stored(CFG_SERVICES), before);
  expectNoEvent();
}

TEST_F(Status, MidletScriptGetsAnArgumentVector) {
  script("/sbin/automidletinstall.sh",
         "for a in \"$@\"; do echo \"[$a]\"; done >> \"$HANDSET_ROOT/var/tmp/args\"\nexit 3\n");
  EXPECT_EQ(installMidletService(5, "http://x/a b;rm -rf /"), 3);
  EXPECT_EQ(root.readFile("/var/tmp/args"), "[-i]\n[http://x/a b;rm -rf /]\n[5]\n");
  EXPECT_EQ(UninstallMidletService(""), 0);
  EXPECT_EQ(UninstallMidletService("-rf"), -1);
  EXPECT_EQ(installMidletService(1, "--help"), -1);
  EXPECT_EQ(root.readFile("/var/tmp/args"), "[-i]\n[http://x/a b;rm -rf /]\n[5]\n");
}

TEST_F(Status, DuplicateAddressCheckRunsArpingSafely) {
  script("/sbin/arping",
         "echo \"$*\" >> \"$HANDSET_ROOT/var/tmp/arping\"\n"
         "[ \"$9\" = 10.0.0.9 ] && exit 1\nexit 0\n");
  EXPECT_EQ(isThisAddressDuplicate("wlan0", "10.0.0.9"), 1);
  EXPECT_EQ(isThisAddressDuplicate("wlan0", "10.0.0.8"), 0);
  EXPECT_EQ(root.readFile("/var/tmp/arping"),
            "-D -q -c 4 -w 2 -I wlan0 10.0.0.9\n-D -q -c 4 -w 2 -I wlan0 10.0.0.8\n");
  for (auto [iface, addr] :
       std::vector<std::pair<const char*, const char*>>{{"wlan0", "0.0.0.0"},
                                                        {"wlan0", nullptr},
                                                        {"-f", "10.0.0.9"},
                                                        {"wlan0", "-c"},
                                                        {"wlan0", "10.0.0.9; reboot"},
                                                        {"wl an", "10.0.0.9"},
                                                        {nullptr, "10.0.0.9"}})
    EXPECT_EQ(isThisAddressDuplicate(iface, addr), 0);
  EXPECT_EQ(root.readFile("/var/tmp/arping").size(), 68u) << "nothing else was run";
  std::remove(root.path("/sbin/arping").c_str());
  EXPECT_EQ(isThisAddressDuplicate("wlan0", "10.0.0.9"), 0);
}

TEST_F(Status, LoadAndBootLoaderNames) {
  char buf[128];
  EXPECT_EQ(getCurrentLoadInfo(buf, sizeof buf, 0), 7);
  EXPECT_STREQ(buf, "unknown");
  root.writeFile("/sysroot/etc/loads.hist",
                 "   no brackets\n  [Q514-1.2.3] built\r\nolder one\n\nafter\n");
  EXPECT_EQ(getCurrentLoadInfo(buf, sizeof buf, 0), 10);
  EXPECT_STREQ(buf, "Q514-1.2.3");
  getCurrentLoadInfo(buf, sizeof buf, 1);
  EXPECT_STREQ(buf, "Q514-1.2.3\nolder one");
  EXPECT_EQ(getCurrentLoadInfo(buf, 5, 1), 4);
  EXPECT_STREQ(buf, "Q514");
  EXPECT_EQ(getCurrentLoadInfo(buf, 0, 1), -1);

  EXPECT_EQ(getBootLoaderInfo(buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "BL-Q514-00010203.SBN");
  std::string flash(992, '\0');
  flash += "BL-Q514-99.SBN";
  flash.resize(992 + 40, 'z');
  root.writeFile("/dev/mtdblock/0", flash);
  EXPECT_EQ(getBootLoaderInfo(buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf).substr(0, 14), "BL-Q514-99.SBN");
  EXPECT_EQ(strlen(buf), 31u);

  char* id = nullptr;
  EXPECT_EQ(getProductID(&id), 0);
  EXPECT_STREQ(id, "HQ-5347T");
}

TEST_F(Status, MemoryFiguresMacAndActiveTime) {
  root.writeFile("/proc/meminfo",
                 "        total:    used:    free:  shared: buffers:  cached:\n"
                 "Mem:  1000 600 400 10 20 30\n");
  unsigned t = 0, u = 0, f = 0;
  EXPECT_EQ(getSystemMemory(&t, &u, &f), 0);
  EXPECT_EQ(t, 1000u);
  EXPECT_EQ(f, 400u);
  root.writeFile("/proc/42/statm", "10 5 1 1 1 1\n");
  EXPECT_EQ(getMemUsageByPid(nullptr, 42, &t, &u), 0);
  EXPECT_EQ(u, 5u);
  EXPECT_EQ(getMemUsageByPid("x", 43, &t, &u), -1);

  const uint8_t mac[6] = {0x00, 0x1a, 0x2B, 0xc3, 0x04, 0xff};
  wlanSim_setMacAddr(mac);
  char text[13] = "untouched";
  EXPECT_EQ(getWLANMacAddress(text), 0);
  EXPECT_STREQ(text, "001A2BC304FF");
  wlanSim_setFailure(0, 1);
  char kept[13] = "kept";
  getWLANMacAddress(kept);
  EXPECT_STREQ(kept, "kept");

  EXPECT_EQ(incrWlanActiveTimeStatus(1500), 0) << "no profile selected";
  put(status::selectedProfile, 1);
  timespec before;
  clock_gettime(CLOCK_REALTIME, &before);
  EXPECT_EQ(incrWlanActiveTimeStatus(1500), 1);
  timespec deadline;
  ASSERT_EQ(wlanSim_lastDeadline(&deadline), 1);
  EXPECT_GE(deadline.tv_sec, before.tv_sec + 1);
  EXPECT_LT(deadline.tv_nsec, 1000000000L);
  wlanSim_setFailure(1, 1);
  EXPECT_EQ(incrWlanActiveTimeStatus(10), 0);
}

TEST_F(Status, CfgmgrResetsRestoreDefaultsAndRelaysChanges) {
  fake.setEvmgrRelay(true);
  MiscSettings m;
  ASSERT_EQ(getMiscSettings(&m), 1);
  set(m, misc::language, 2);
  ASSERT_EQ(setMiscSettings(&m), 1);
  EXPECT_EQ(nextMessage()[1], 5);
  EXPECT_EQ(posted(), V{5}) << "cfgmgr passes the change on";
  EXPECT_EQ(setUserConfigDefaults(), 1);
  ASSERT_EQ(getMiscSettings(&m), 1);
  EXPECT_EQ(get(m, misc::language), 0);
}

// The status record's fields at the offsets of the store's format.
TEST(StatusLayout, FieldsSitAtTheFormatsOffsets) {
  struct Pin {
    const char* name;
    size_t offset, expected;
  };
  const Pin pins[] = {
      {"tftp 10", status::tftpStatus(10).offset, 40},
      {"selected profile", status::selectedProfile.offset, 44},
      {"activity", status::activity.offset, 48},
      {"rtp streams", status::rtpStreams.offset, 52},
      {"dsp channels", status::dspChannels.offset, 56},
      {"ui active", status::uiActive.offset, 60},
      {"tos", status::tosValue.offset, 64},
      {"dsp active", status::dspActive.offset, 68},
      {"dpm disable", status::dpmDisable.offset, 72},
      {"load server", status::loadServer.offset, 76},
      {"profile word 3", status::profileWord(3).offset, 100},
      {"dtim", status::dtimPeriod.offset, 104},
      {"ap name", status::apName.offset, 108},
      {"preserve syslog", status::preserveSyslog.offset, 172},
      {"signal", status::signalStrength.offset, 176},
      {"decrypt", status::cfgDecrypt.offset, 180},
      {"led first 7", status::ledFirst(7).offset, 220},
      {"led second 7", status::ledSecond(7).offset, 252},
      {"try roaming", status::tryRoaming.offset, 256},
  };
  for (const Pin& p : pins) EXPECT_EQ(p.offset, p.expected) << p.name;
  EXPECT_EQ(status::apName.size, 64u);
  EXPECT_EQ(sizeof(StatusInfo), 260u);
  EXPECT_EQ(CFG_OFF_STATUS, 13304u);
}
