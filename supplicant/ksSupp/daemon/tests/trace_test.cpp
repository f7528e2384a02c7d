#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hs/testing/temp_root.h"
#include "wls_log.h"

namespace {

std::string captureStderr(const std::function<void()>& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

TEST(TraceTest, SilentUntilTurnedOnAndLinesKeepTheirFormat) {
  EXPECT_EQ("", captureStderr([] {
              wsupd::WlsLog("hidden\n");
              wsupd::WlsToolkitLog(1, 0, "toolkit", "abc", 3);
            }));
  wsupd::WlsSetTraceEnabled(true);
  std::string out = captureStderr([] {
    wsupd::WlsToolkitLog(2, 0, "100% sure", nullptr, 0);
    const uint8_t data[18] = {'A', 0x00, '%', 0x7F, 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    wsupd::WlsHexDump(data, sizeof data);
  });
  wsupd::WlsSetTraceEnabled(false);
  EXPECT_NE(std::string::npos, out.find("WLSMgr thID = 0x"));
  EXPECT_NE(std::string::npos, out.find("([WRN] 100% sure)\n"));
  EXPECT_NE(
      std::string::npos,
      out.find(
          "   00000000: 41 00 25 7F 7A 01 02 03 04 05 06 07 08 09 0A 0B   A...z...........\n"));
  EXPECT_NE(std::string::npos, out.find("   00000010: 0C 0D "));
  char line[67];
  const uint8_t one[1] = {'q'};
  wsupd::WlsFormatHexLine(line, one, 1);
  EXPECT_EQ(66u, std::string(line).size());
  EXPECT_EQ('q', line[50]);
}

TEST(TraceTest, HexDumpStopsAtTenLines) {
  wsupd::WlsSetTraceEnabled(true);
  std::vector<uint8_t> big(400, 0x41);
  std::string out = captureStderr([&] { wsupd::WlsHexDump(big.data(), 400); });
  wsupd::WlsSetTraceEnabled(false);
  EXPECT_NE(std::string::npos, out.find("00000090:"));
  EXPECT_EQ(std::string::npos, out.find("000000A0:"));
}

TEST(TraceTest, CertificateHashOfAStoreFile) {
  hs::testing::TempRoot root;
  root.writeFile("/my/c.cer", "abc");
  ASSERT_EQ(0, chdir(root.dir().c_str()));
  uint8_t hash[20] = {};
  testing::internal::CaptureStdout();
  wsupd::GetMyCertificate(hash, "c.cer");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0xA9, hash[0]);  // SHA-1("abc") = a9993e36...
  EXPECT_EQ(0x99, hash[1]);
  EXPECT_EQ(0u, out.find("GetMyCertificate: File hash: a9 99 3e 36 "));
  uint8_t untouched[20] = {7};
  testing::internal::CaptureStdout();
  wsupd::GetMyCertificate(untouched, "missing.cer");
  EXPECT_EQ("GetMyCertificate: Failed to open file '.cer'\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(7, untouched[0]);
}

}  // namespace
