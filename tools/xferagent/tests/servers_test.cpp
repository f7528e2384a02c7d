// Server choice from the network settings and the trust-list verdict.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/fake_secd.h"
#include "hs/testing/temp_root.h"
#include "lib5347/cfgstore.h"
#include "lib5347/profiles.h"
#include "lib5347/status.h"
#include "secd/sec_req.h"
#include "xferd.h"

namespace {

using xferd::g_daemon;

struct Net {
  uint32_t flags = 0;
  const char* s1 = nullptr;
  const char* s2 = nullptr;
  const char* s3 = nullptr;
  const char* alt1 = nullptr;
  const char* alt2 = nullptr;
  const char* name1 = "";
  const char* name2 = "";
};

class Servers : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    root.makeDirs("/etc/dhcpc");
    root.makeDirs("/tmp");
    root.makeDirs("/var/tmp");
    g_daemon = xferd::Daemon{};
  }
  void TearDown() override { secReq_closeClient(); }

  void write(const Net& n) {
    namespace f = l5347::netfile;
    NetworkSettings rec{};
    auto put = [&](l5347::AddrField<NetworkSettings> field, const char* addr) {
      if (!addr) return;
      in_addr a{};
      inet_aton(addr, &a);
      l5347::set(rec, field, a.s_addr);
    };
    l5347::set(rec, f::flags, static_cast<int32_t>(n.flags));
    put(f::dhcpTftp1, n.s1);
    put(f::dhcpTftp2, n.s2);
    put(f::fallbackTftp, n.s3);
    put(f::profileTftp1, n.alt1);
    put(f::profileTftp2, n.alt2);
    l5347::set(rec, f::dhcpTftpName, n.name1);
    l5347::set(rec, f::fallbackTftpName, n.name2);
    root.writeFile("/etc/dhcpc/wlan0.cfg",
                   std::string(reinterpret_cast<const char*>(rec.bytes), sizeof rec.bytes));
  }
};

TEST_F(Servers, FirstRuleThatAppliesWins) {
  struct Case {
    const char* name;
    Net net;
    std::string slot0, slot1;
  };
  const Case cases[] = {
      {"alternate servers first",
       {0, "10.0.0.1", "10.0.0.2", nullptr, "10.0.0.7", "10.0.0.8"},
       "10.0.0.7",
       "10.0.0.8"},
      {"alternate servers only, none set", {0x10000, "10.0.0.1", "10.0.0.2"}, "0.0.0.0", "0.0.0.0"},
      {"server addresses 1 and 2", {0, "10.0.0.1", "10.0.0.2", "10.0.0.3"}, "10.0.0.1", "10.0.0.2"},
      {"server address 1 alone", {0, "10.0.0.1"}, "10.0.0.1", "0.0.0.0"},
      {"dotted server name",
       {0, nullptr, nullptr, "10.0.0.3", nullptr, nullptr, "10.1.2.3"},
       "10.1.2.3",
       "0.0.0.0"},
      {"server name resolved",
       {0, nullptr, nullptr, nullptr, nullptr, nullptr, "localhost"},
       "127.0.0.1",
       "0.0.0.0"},
      {"server address 3",
       {0, nullptr, nullptr, "10.0.0.3", nullptr, nullptr, "", "10.9.9.9"},
       "10.0.0.3",
       "0.0.0.0"},
      {"second server name",
       {0, nullptr, nullptr, nullptr, nullptr, nullptr, "", "10.9.9.9"},
       "10.9.9.9",
       "0.0.0.0"},
      {"nothing configured", {}, "0.0.0.0", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.net);
    g_daemon.tftpList[0] = g_daemon.tftpList[1] = 0x01010101;
    EXPECT_EQ(xferd::xferd_selectServers(), 0);
    EXPECT_EQ(xferd::addrText(g_daemon.tftpList[0]), c.slot0);
    EXPECT_EQ(xferd::addrText(g_daemon.tftpList[1]), c.slot1);
  }
}

// A request that asks for it goes to the load server of the status record,
// ahead of every server of the network settings.
TEST_F(Servers, LoadServerOfTheStatusRecordComesFirstWhenAsked) {
  hs::testing::FakeCfgmgr cfgmgr;
  ASSERT_TRUE(cfgmgr.createStore());
  ASSERT_TRUE(cfgmgr.serve());
  StatusInfo status{};
  ASSERT_EQ(getStatusInfo(&status), 1);
  in_addr load{};
  inet_aton("10.0.0.9", &load);
  l5347::set(status, l5347::status::loadServer, load.s_addr);
  ASSERT_EQ(setLoadServerStatus(&status), 1);
  write({0, "10.0.0.1", "10.0.0.2", nullptr, "10.0.0.7", "10.0.0.8"});

  g_daemon.loadServerFlag = true;
  ASSERT_EQ(xferd::xferd_selectServers(), 0);
  EXPECT_EQ(xferd::addrText(g_daemon.tftpList[0]), "10.0.0.9");
  EXPECT_EQ(g_daemon.tftpList[1], 0u);

  g_daemon.loadServerFlag = false;
  ASSERT_EQ(xferd::xferd_selectServers(), 0);
  EXPECT_EQ(xferd::addrText(g_daemon.tftpList[0]), "10.0.0.7");
  cleanup();  // the next case's root has a store of its own
}

TEST_F(Servers, UnresolvableNameIsAnError) {
  write({0, nullptr, nullptr, nullptr, nullptr, nullptr, "no-such-host.invalid"});
  EXPECT_LT(xferd::xferd_selectServers(), 0);
  EXPECT_EQ(g_daemon.tftpList[0], 0u);
}

TEST_F(Servers, TrustListVerdict) {
  hs::testing::FakeSecd secd;
  ASSERT_TRUE(secd.start());
  struct Case {
    int r0, r1, verdict;
  };
  const Case cases[] = {
      {9, 11, 9}, {10, 9, 9}, {11, 10, 10}, {10, 10, 10}, {11, 11, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r0) + "/" + std::to_string(c.r1));
    secd.setServer("10.0.0.1", c.r0);
    secd.setServer("10.0.0.2", c.r1);
    write({0, "10.0.0.1", "10.0.0.2"});
    xferd::xferd_selectServers();
    EXPECT_EQ(xferd::xferd_lookupServersInCtl(), c.verdict);
    EXPECT_EQ(g_daemon.ctlResult[0], c.r0);
    EXPECT_EQ(g_daemon.ctlResult[1], c.r1);
  }
}

}  // namespace
