// The tftp program against tftpd-hpa and against a scripted server.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hs/testing/temp_root.h"
#include "support/scripted_server.h"
#include "support/tftp_peers.h"
#include "tftp_client.h"

using tftptest::Datagram;
using tftptest::RunResult;

namespace {

std::string tftpBinary() {
  return hs::testing::binaryDir() + "/bin/tftp";
}

std::string blob(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

class TftpRealServer : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    dir_ = tftptest::makeServerDir();
    tftptest::writeServerFile(dir_, "small.txt", "hello handset\n");
    tftptest::writeServerFile(dir_, "exact.bin", blob(1024));
    tftptest::writeServerFile(dir_, "big.bin", blob(70000));
    // Readable by the server's user but not by the world: tftpd-hpa refuses
    // it with "access violation".
    tftptest::writeServerFile(dir_, "secret.bin", "no", 0400);
    if (passwd* nobody = getpwnam("nobody"))
      chown((dir_ + "/secret.bin").c_str(), nobody->pw_uid, nobody->pw_gid);
    if (!server_.start(dir_)) {
      if (tftptest::peersRequired()) FAIL() << "tftpd-hpa could not be started";
      GTEST_SKIP() << "tftpd-hpa not available";
    }
    root.makeDirs("/var/tmp");
  }
  void TearDown() override {
    server_.stop();
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  RunResult tftp(const std::vector<std::string>& args) {
    return tftptest::runProgram(tftpBinary(), args, root.dir());
  }
  std::string dir_;
  tftptest::TftpdHpa server_;
};

struct Case {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* localFile;  // device path that must hold `content`, or must not exist
  std::string content;    // empty: the file must not exist
};

TEST_F(TftpRealServer, ServerBehavioursGiveExitCodeAndFile) {
  const Case cases[] = {
      {"done", {"-s", "127.0.0.1", "small.txt", "/var/tmp/a"}, 0, "/var/tmp/a", "hello handset\n"},
      {"joined -s and priority",
       {"-s127.0.0.1", "small.txt", "/var/tmp/b", "0"},
       0,
       "/var/tmp/b",
       "hello handset\n"},
      {"exact multiple of a block",
       {"-s", "127.0.0.1", "exact.bin", "/var/tmp/c"},
       0,
       "/var/tmp/c",
       blob(1024)},
      {"many blocks", {"-s", "127.0.0.1", "big.bin", "/var/tmp/d"}, 0, "/var/tmp/d", blob(70000)},
      {"into a directory",
       {"-s", "127.0.0.1", "small.txt", "/var/tmp/"},
       0,
       "/var/tmp/small.txt",
       "hello handset\n"},
      {"file not found", {"-s", "127.0.0.1", "missing.txt", "/var/tmp/e"}, 2, "/var/tmp/e", ""},
      {"access violation", {"-s", "127.0.0.1", "secret.bin", "/var/tmp/f"}, 3, "/var/tmp/f", ""},
      {"unresolvable name",
       {"-s", "no-such-host.invalid", "small.txt", "/var/tmp/g"},
       17,
       "/var/tmp/g",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = tftp(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    if (c.content.empty()) {
      EXPECT_FALSE(root.exists(c.localFile));
    } else {
      EXPECT_EQ(root.readFile(c.localFile), c.content);
    }
  }
  // No temporary file is left behind by any case.
  EXPECT_EQ(std::system(("test -z \"$(ls " + root.path("/var/tmp") + " | grep tftp-)\"").c_str()),
            0);
}

TEST_F(TftpRealServer, FailedDownloadKeepsThePreviousCopy) {
  root.writeFile("/var/tmp/conf", "previous good copy");
  chmod(root.path("/var/tmp/conf").c_str(), 0640);
  EXPECT_EQ(tftp({"-s", "127.0.0.1", "missing.txt", "/var/tmp/conf"}).exitCode, 2);
  EXPECT_EQ(root.readFile("/var/tmp/conf"), "previous good copy");

  EXPECT_EQ(tftp({"-s", "127.0.0.1", "small.txt", "/var/tmp/conf"}).exitCode, 0);
  EXPECT_EQ(root.readFile("/var/tmp/conf"), "hello handset\n");
  struct stat st {};
  ASSERT_EQ(stat(root.path("/var/tmp/conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced copy's mode is kept
}

// A destination that is a symbolic link is written as opening it would: the
// link stays, the file it names gets the download and keeps its owner and
// mode, and a file that did not exist gets the ordinary mode, never the
// link's own 0777.
TEST_F(TftpRealServer, SymbolicLinkDestinationIsFollowedAndKept) {
  struct Case {
    const char* what;
    const char* link;
    const char* linkTarget;  // as stored in the link
    const char* file;        // device path of the file it names
    int oldMode;             // 0: the file does not exist yet
  };
  const Case cases[] = {
      {"link to a file", "/var/tmp/l1", "/var/tmp/f1", "/var/tmp/f1", 0640},
      {"relative link through a second link", "/var/tmp/l2", "hop2", "/var/tmp/sub/f2", 0600},
      {"dangling link", "/var/tmp/l3", "sub/f3", "/var/tmp/sub/f3", 0},
  };
  root.makeDirs("/var/tmp/sub");
  ASSERT_EQ(symlink("sub/f2", root.path("/var/tmp/hop2").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.oldMode) {
      root.writeFile(c.file, "old");
      chmod(root.path(c.file).c_str(), static_cast<mode_t>(c.oldMode));
    }
    ASSERT_EQ(symlink(c.linkTarget, root.path(c.link).c_str()), 0);
    EXPECT_EQ(tftp({"-s", "127.0.0.1", "small.txt", c.link}).exitCode, 0);

    struct stat st {};
    ASSERT_EQ(lstat(root.path(c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    char stored[256] = {};
    ASSERT_GT(readlink(root.path(c.link).c_str(), stored, sizeof stored - 1), 0);
    EXPECT_STREQ(stored, c.linkTarget);
    EXPECT_EQ(root.readFile(c.file), "hello handset\n");
    ASSERT_EQ(lstat(root.path(c.file).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.oldMode ? c.oldMode : 0644));
  }
  EXPECT_EQ(
      std::system(("test -z \"$(ls -R " + root.path("/var/tmp") + " | grep tftp-)\"").c_str()), 0);
}

TEST_F(TftpRealServer, DownloadBeyondTheFileSizeLimitIsAWriteError) {
  tftptest::writeServerFile(dir_, "huge.bin", std::string(8388608 + 1024, 'x'));
  RunResult r = tftp({"-s", "127.0.0.1", "huge.bin", "/var/tmp/h"});
  EXPECT_EQ(r.exitCode, 15) << r.err;
  EXPECT_FALSE(root.exists("/var/tmp/h"));
}

TEST(TftpCommandLine, BadCommandLinesExitNine) {
  hs::testing::TempRoot root;
  RunResult usage = tftptest::runProgram(tftpBinary(), {"-s"}, root.dir());
  EXPECT_EQ(usage.exitCode, 9);
  EXPECT_NE(usage.out.find("   TFTP: usage - tftp -s address srcFile dstFile \n"),
            std::string::npos);

  RunResult noDest = tftptest::runProgram(tftpBinary(), {"-s", "127.0.0.1", "a"}, root.dir());
  EXPECT_EQ(noDest.exitCode, 9);
  EXPECT_NE(noDest.err.find(": destination filename not specified \n"), std::string::npos);

  RunResult other = tftptest::runProgram(tftpBinary(), {"-x", "a", "b"}, root.dir());
  EXPECT_EQ(other.exitCode, 9);
  EXPECT_TRUE(other.out.empty() && other.err.empty());
}

// Answers a real server does not give, from a scripted one.
class TftpScripted : public hs::testing::RootTest {
 protected:
  void SetUp() override { root.makeDirs("/var/tmp"); }
  RunResult fetch(const char* dest) {
    return tftptest::runProgram(tftpBinary(), {"-s", "127.0.0.1", "f.bin", dest}, root.dir());
  }
};

TEST_F(TftpScripted, ShortDataPacketEndsWithFourteenAndChecksumError) {
  std::vector<uint8_t> clientError;
  {
    tftptest::ScriptedServer server([&](const Datagram& rrq) {
      tftptest::Udp xfer;
      xfer.sendTo({0, 3, 0}, rrq.from);
      Datagram d;
      if (xfer.receive(&d, 3000)) clientError = d.bytes;
    });
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(fetch("/var/tmp/s").exitCode, 14);
  }  // the script may still be storing the client's last packet: join it first
  EXPECT_FALSE(root.exists("/var/tmp/s"));
  std::vector<uint8_t> expected = tftp::buildError(0, "Checksum err");
  EXPECT_EQ(clientError, expected);
}

TEST_F(TftpScripted, OversizedDatagramIsRefused) {
  tftptest::ScriptedServer server([&](const Datagram& rrq) {
    tftptest::Udp xfer;
    xfer.sendTo(tftptest::dataPacket(1, std::string(600, 'z')), rrq.from);
    Datagram d;
    xfer.receive(&d, 3000);
  });
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(fetch("/var/tmp/o").exitCode, 16);
  EXPECT_FALSE(root.exists("/var/tmp/o"));
}

TEST_F(TftpScripted, PacketsFromAStrangerAreRefusedAndIgnored) {
  std::vector<uint8_t> strangerGot;
  tftptest::ScriptedServer server([&](const Datagram& rrq) {
    tftptest::Udp xfer, stranger;
    Datagram ack;
    xfer.sendTo(tftptest::dataPacket(1, std::string(512, 'A')), rrq.from);
    if (!xfer.receive(&ack, 3000)) return;
    // A different port on the server's address now counts as a stranger.
    stranger.sendTo(tftptest::dataPacket(2, "forged"), rrq.from);
    Datagram err;
    if (stranger.receive(&err, 3000)) strangerGot = err.bytes;
    xfer.sendTo(tftptest::dataPacket(2, "tail"), rrq.from);
    xfer.receive(&ack, 3000);
  });
  ASSERT_TRUE(server.listening());
  EXPECT_EQ(fetch("/var/tmp/x").exitCode, 0);
  EXPECT_EQ(root.readFile("/var/tmp/x"), std::string(512, 'A') + "tail");
  ASSERT_GE(strangerGot.size(), 4u);
  EXPECT_EQ(strangerGot[1], 5);  // ERROR
  EXPECT_EQ(strangerGot[3], 5);  // unknown transfer ID
}

// Any error code exits with the code plus one; one whose exit code would wrap
// to success (255 and above) counts as code 0.
TEST_F(TftpScripted, ErrorCodesOutsideTheStandardRange) {
  struct Case {
    uint16_t code;
    int exitCode;
  } cases[] = {{8, 9}, {20, 21}, {254, 255}, {255, 1}, {0x1234, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tftptest::ScriptedServer server([&](const Datagram& rrq) {
      tftptest::Udp xfer;
      xfer.sendTo({0, 5, static_cast<uint8_t>(c.code >> 8), static_cast<uint8_t>(c.code), 'x', 0},
                  rrq.from);
    });
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(fetch("/var/tmp/e").exitCode, c.exitCode);
  }
}

TEST_F(TftpScripted, DuplicateBlockIsNotAcknowledgedAgain) {
  int acks = 0;
  {
    tftptest::ScriptedServer server([&](const Datagram& rrq) {
      tftptest::Udp xfer;
      Datagram d;
      xfer.sendTo(tftptest::dataPacket(1, std::string(512, 'B')), rrq.from);
      if (xfer.receive(&d, 3000) && d.bytes[1] == 4) ++acks;
      xfer.sendTo(tftptest::dataPacket(1, std::string(512, 'B')), rrq.from);
      if (xfer.receive(&d, 300) && d.bytes[1] == 4) ++acks;  // nothing may come
      xfer.sendTo(tftptest::dataPacket(2, ""), rrq.from);
      if (xfer.receive(&d, 3000) && d.bytes[1] == 4) ++acks;
    });
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(fetch("/var/tmp/d").exitCode, 0);
  }  // joins the script, which counts the last acknowledgement
  EXPECT_EQ(root.readFile("/var/tmp/d"), std::string(512, 'B'));
  EXPECT_EQ(acks, 2);
}

}  // namespace
