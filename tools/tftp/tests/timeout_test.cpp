// A server that never answers: the read request and five resends, then 11.
// Driven in-process with a one-second wait so the test stays quick.
#include <time.h>

#include <string>
#include <vector>

#include "hs/testing/temp_root.h"
#include "support/scripted_server.h"
#include "tftp_client.h"

namespace {

TEST(TftpSilentServer, GivesUpAfterFiveResends) {
  hs::testing::TempRoot root;
  root.makeDirs("/var/tmp");
  int requests = 0;
  {
    tftptest::Udp silent(69);
    ASSERT_TRUE(silent.ok());
    std::vector<std::string> args = {"tftp", "-s", "127.0.0.1", "f.bin", "/var/tmp/quiet"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    tftp::Config config;
    config.waitSeconds = 1;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    EXPECT_EQ(tftp::run(static_cast<int>(argv.size()), argv.data(), config), 11);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    EXPECT_GE(t1.tv_sec - t0.tv_sec, 5);  // six waits of one second
    tftptest::Datagram d;
    while (silent.receive(&d, 0)) {
      if (d.bytes == tftp::buildRrq("f.bin")) ++requests;
    }
  }
  EXPECT_EQ(requests, 6);
  EXPECT_FALSE(root.exists("/var/tmp/quiet"));
}

}  // namespace
