// Error names, address checks and the log line forms of the client library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "secd/sec_err.h"
#include "secd/sec_log.h"
#include "secd/sec_net_util.h"

#define SECLOG_FILE "secd_common/tests"

namespace {

TEST(SecErr, Names) {
  EXPECT_STREQ(secErr_codeName(1), "INTERNAL");
  EXPECT_STREQ(secErr_codeName(12), "INVALID_ERR");
  EXPECT_EQ(secErr_subcodeName(SEC_ERR_INTERNAL, 2), "RESOURCE_BUSY");
  EXPECT_EQ(secErr_subcodeName(SEC_ERR_INTERNAL, 400), "INVALID_ERR");  // past the list
  EXPECT_EQ(secErr_subcodeName(SEC_ERR_SYS, ENOENT), std::strerror(ENOENT));
  EXPECT_EQ(secErr_subcodeName(SEC_ERR_SSL_ALERT, 48), "UNKNOWN_CA");
  EXPECT_EQ(secErr_subcodeName(SEC_ERR_SSL_ALERT, 250), "SSL_LIB_ERR");
  EXPECT_EQ(secErr_subcodeName(SEC_ERR_SSL_HANDSHAKE, -3), "UNKNOWN_ERR");  // below 200: an alert
  EXPECT_EQ(secErr_subcodeName(SEC_ERR_TFTP, 3), "N/A");
  secErr_set(1, 2, std::string(100, 'x').c_str());
  EXPECT_EQ(secErr_getLast().desc.size(), 64u);
  secErr_clear();
  EXPECT_EQ(secErr_getLast().code, 0);
}

TEST(SecNet, DottedQuad) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {{"10.0.0.1", 1}, {"255.255.255.255", 1}, {"256.0.0.1", 0}, {"1.2.3", 0},
                        {"1..2.3", 0},   {"1.2.3.4.", 0},        {"a.b.c.d", 0},   {"1.2.3.4.5", 0},
                        {"", 0},         {"0010.0.0.1", 1},      {"1.2.3.0256", 0}};
  for (const Case& c : cases) EXPECT_EQ(secNet_isDottedQuad(c.text), c.want) << c.text;
  char buf[40];
  EXPECT_STREQ(secUtil_numToText(255, buf, 16), "ff");
  EXPECT_STREQ(secUtil_numToText(0, buf, 10), "0");
  char* nv = secUtil_nameValue("a", "b");
  EXPECT_STREQ(nv, "a=b");
  std::free(nv);
  EXPECT_EQ(secUtil_nameValue(std::string(200, 'n').c_str(), std::string(100, 'v').c_str()),
            nullptr);
}

std::string captureStdout(void (*fn)()) {
  std::fflush(stdout);
  char path[] = "/tmp/seclog-XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buf[1024];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  unlink(path);
  return out;
}

TEST(SecLog, LineForms) {
  secLog_storeProgName("prog");
  std::string out = captureStdout([] {
    SECLOG_FN(SECLOG_GENR, "fn", "hello %d", 1);
    SECLOG_FN(SECLOG_EROR, "fn", "bad");
    SECLOG_FN(SECLOG_DBUG, "fn", "dropped");  // debug switch off
    secLog_setFileLine(1);
    SECLOG_FN(SECLOG_WARN, "fn", "where");
    secLog_setFileLine(0);
    secLog_hexDump("ABCDEFGHIJKLMNOPQ", 17);
  });
  const std::string line = "prog:WARN:secd_common/tests[";
  EXPECT_NE(out.find("prog:fn: hello 1\n"), std::string::npos);
  EXPECT_NE(out.find("prog:EROR:fn: bad\n"), std::string::npos);
  EXPECT_EQ(out.find("dropped"), std::string::npos);
  EXPECT_NE(out.find(line), std::string::npos);
  EXPECT_NE(out.find(" * 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  [ABCDEFGHIJKLMNOP]\n"),
            std::string::npos);
  EXPECT_NE(out.find(" * 51" + std::string(45, ' ') + "  [Q]\n"), std::string::npos);
}

}  // namespace
