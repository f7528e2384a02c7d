#include "lib5347/nu.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "lib5347/shrec.h"

namespace {

TEST(NuAddress, ParsesAddressesAndPorts) {
  struct Case {
    const char* text;
    int n;
    int ok;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"192.168.1.20", 4, 1, {192, 168, 1, 20}},
      {"10.0.0.1.5060", 5, 1, {10, 0, 0, 1, 0x13, 0xC4}},
      {"0", 4, 1, {0, 0, 0, 0}},
      {"0", 5, 1, {0, 0, 0, 0, 0, 0}},
      {"1.2.3.4 trailing", 4, 1, {1, 2, 3, 4}},
      {"300.1.1.1", 4, 1, {44, 1, 1, 1}},  // low 8 bits
      {"1.2.3", 4, 0, {}},
      {"1234.1.1.1", 4, 0, {}},
      {"1..2.3", 4, 0, {}},
      {"", 4, 0, {}},
      {"a.b.c.d", 4, 0, {}},
      {"10.0.0.1.123456", 5, 0, {}},
      {"10.0.0.1", 5, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[6];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(StringToIpAddr_(out, c.text, c.n), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes);
    } else {
      EXPECT_EQ(out[0], 0xEE);  // nothing written on failure
    }
  }
  uint8_t a[4];
  EXPECT_EQ(StringToIpAddr(a, "192.168.1.20"), 1);
  EXPECT_EQ(URL2Ip("10.1.2.3", a), 1);
  EXPECT_EQ(a[3], 3);
  EXPECT_EQ(URL2Ip("www.example.com", a), 0);
}

TEST(NuAddress, WritesAddressTexts) {
  char text[32];
  const uint8_t addr[6] = {192, 168, 1, 20, 0x13, 0xC4};
  EXPECT_STREQ(IpAddrToString(addr, text), "192.168.1.20");
  EXPECT_STREQ(IpAddrToString_(addr, text, 5), "192.168.1.20.5060");
  EXPECT_STREQ(IpAddrToString_(addr, text, 2), "192.168");
  const uint8_t zero[4] = {0, 0, 0, 0};
  EXPECT_STREQ(IpAddrToString(zero, text), "");
  EXPECT_STREQ(HostIpAddrToString(0x0A000001, text), "10.0.0.1");
  EXPECT_STREQ(itoa(-99999, text, 10), "-99999");
  EXPECT_STREQ(itoa(4711, text, 10), "4711");
  EXPECT_STREQ(itoa(100000, text, 10), "");
  EXPECT_STREQ(itoa(10, text, 16), "");
  uint8_t ip[4], port[2];
  getIpAndPort(addr, ip, port);
  EXPECT_EQ(ip[0], 192);
  EXPECT_EQ(port[0], 0x13);
  EXPECT_EQ(port[1], 0xC4);
}

TEST(NuSockets, DescriptorSetsAndFlags) {
  NU_FD_SET set;
  NU_FD_Init(&set);
  NU_FD_Set(33, &set);
  NU_FD_Set(1023, &set);
  NU_FD_Set(1024, &set);  // outside: ignored
  EXPECT_EQ(set.words[1], 2u);
  EXPECT_EQ(set.words[31], 0x80000000u);
  EXPECT_EQ(NU_FD_Check(33, &set), 1);
  EXPECT_EQ(NU_FD_Check(32, &set), 0);
  EXPECT_EQ(NU_Is_Connected(0), 1);
  EXPECT_EQ(NU_Is_Connected(-1), 0);

  int s = NU_Socket(AF_INET, NU_TYPE_DGRAM, 0);
  ASSERT_GE(s, 0);
  int type = 0;
  socklen_t len = sizeof type;
  getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len);
  EXPECT_EQ(type, SOCK_DGRAM);
  EXPECT_EQ(NU_SetFlag_Nonblocking(s), 1);
  EXPECT_EQ(NU_SetFlag_Blocking(s), 1);
  EXPECT_EQ(NU_SetFlag_Blocking(0x10000 - 1), 0);  // -1 as a 16-bit handle
  EXPECT_EQ(NU_Close_Socket(s), 0);
}

TEST(NuSockets, ConnectSendSelectAndTimeOut) {
  int server = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  socklen_t len = sizeof sin;
  getsockname(server, reinterpret_cast<sockaddr*>(&sin), &len);

  NU_FD_SET rd;
  NU_FD_Init(&rd);
  NU_FD_Set(server, &rd);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(NU_Select(server + 1, &rd, nullptr, nullptr, 15), NU_TIMEOUT);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(140));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));

  int client = NU_Socket(AF_INET, NU_TYPE_DGRAM, 0);
  NU_ADDR_STRUCT addr = {AF_INET, ntohs(sin.sin_port), INADDR_LOOPBACK};
  ASSERT_EQ(NU_Connect(client, &addr), 0);
  int tos = 0xB8;
  setsockopt(client, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  ASSERT_EQ(NU_Send(client, "hello", 5, 0), 5);
  NU_FD_Init(&rd);
  NU_FD_Set(server, &rd);
  EXPECT_EQ(NU_Select(server + 1, &rd, nullptr, nullptr, 100), 0);
  EXPECT_EQ(NU_FD_Check(server, &rd), 1);
  // A time-out of about 35 days: its milliseconds do not fit a 32-bit long.
  NU_FD_Init(&rd);
  NU_FD_Set(server, &rd);
  EXPECT_EQ(NU_Select(server + 1, &rd, nullptr, nullptr, 300000000), 0);
  EXPECT_EQ(NU_FD_Check(server, &rd), 1);

  // The probe reads the type-of-service byte and leaves the datagram.
  EXPECT_EQ(getDSCPValue(server), 0xB8);
  char buf[16];
  EXPECT_EQ(NU_Recv(server, buf, sizeof buf, 0), 5);
  EXPECT_EQ(getDSCPValue(server), -2);  // nothing waiting
  close(client);
  close(server);
  EXPECT_EQ(getDSCPValue(-1), -1);
}

TEST(NuRecord, AccessorsNeedTheRecordSomebodyElseCreates) {
  int v = 0;
  EXPECT_EQ(getGNetutilVarVal(3, 0, &v), -1);
  ASSERT_EQ(init_shstruct(GNETUTIL_SHM_KEY, GNETUTIL_SHM_SIZE, GNETUTIL_SEM_KEY, 1, 0), 1);
  EXPECT_EQ(setGNetutilVarIntVal(3, 24, 77), 0);
  EXPECT_EQ(getGNetutilVarVal(3, 24, &v), 0);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(setGNetutilVarIntVal(3, 25, 1), -1);
  void* p = nullptr;
  int semid = -1;
  ASSERT_EQ(getGNetutilVarPoint(&p, &semid), 0);
  EXPECT_EQ(static_cast<uint8_t*>(p)[24], 77);
  EXPECT_EQ(releaseGNetutilVarPoint(p, semid), 0);
  rm_shstruct(GNETUTIL_SHM_KEY, GNETUTIL_SHM_SIZE, GNETUTIL_SEM_KEY, 1, 0);
}

}  // namespace
