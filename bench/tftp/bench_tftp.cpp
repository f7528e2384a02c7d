// A small download as xferagent makes it: one run of the tftp program per
// file, here a 512-byte file (two DATA blocks) from tftpd-hpa on loopback,
// against a minimal lock-step client of the bench's own (mini_tftp), the two
// taking turns. The process start is part of each download, as it is on the
// handset, and so is the configuration store the program reads its settings
// from (the fake cfgmgr, started first). Compared: downloads per second. Goal:
// ours at least 0.6 of the anchor's rate.
//
// Runs in IPC and network namespaces of its own (needs root, as the tests do).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/tftp_peers.h"

namespace {

constexpr int kRounds = 9;
constexpr int kPerRound = 40;
const std::string kFile = "small.bin";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main() {
  if (!bench::PrivateIpcAndNetwork()) {
    std::perror("bench_tftp: private IPC and network namespaces (run as root)");
    return 2;
  }
  if (!tftptest::TftpdHpa::available() || !tftptest::ensureDocAddress()) {
    std::fprintf(stderr, "bench_tftp: tftpd-hpa (in.tftpd) is needed as the server\n");
    return 2;
  }
  std::string payload(512, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
  const std::string serverDir = tftptest::makeServerDir();
  tftptest::writeServerFile(serverDir, kFile, payload);
  tftptest::TftpdHpa server;
  if (!server.start(serverDir)) {
    std::fprintf(stderr, "bench_tftp: tftpd-hpa did not start\n");
    return 2;
  }
  char pattern[] = "/tmp/bench_tftp.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const std::string root = pattern;
  for (const char* d : {"/tmp", "/var", "/var/tmp", "/var/log", "/etc"})
    mkdir((root + d).c_str(), 0755);
  // The settings store, as on the handset.
  const std::string cfgLog = root + "/var/log/fake_cfgmgr.out";
  const pid_t cfgmgr = fork();
  if (cfgmgr == 0) {
    const int log = open(cfgLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) dup2(log, 1);
    setenv("HANDSET_ROOT", root.c_str(), 1);
    const std::string prog = std::string(HANDSET_BINARY_DIR) + "/fakes/fake_cfgmgr";
    execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && readFile(cfgLog).find("fake_cfgmgr ready") == std::string::npos; ++i)
    usleep(10000);
  const std::string ours = std::string(HANDSET_BINARY_DIR) + "/bin/tftp";
  const std::string anchor = std::string(HANDSET_BINARY_DIR) + "/bench/mini_tftp";
  auto oursOnce = [&] {
    return bench::RunProgram({ours, "-s", "127.0.0.1", kFile, "/tmp/ours.bin"}, root, true) == 0;
  };
  auto anchorOnce = [&] {
    return bench::RunProgram({anchor, kFile, root + "/tmp/anchor.bin"}, root, true) == 0;
  };

  std::printf(
      "tftp: a 512-byte download from tftpd-hpa, one process per file, against a minimal "
      "lock-step client\n");
  bench::Report report("tftp", 0.6, true);
  if (!oursOnce() || !anchorOnce() || readFile(root + "/tmp/ours.bin") != payload ||
      readFile(root + "/tmp/anchor.bin") != payload) {
    report.Mismatch("512-byte download");
  } else {
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
      double t0 = bench::MonotonicSeconds();
      bool ok = true;
      for (int i = 0; i < kPerRound && ok; ++i) ok = oursOnce();
      const double o = bench::MonotonicSeconds() - t0;
      t0 = bench::MonotonicSeconds();
      for (int i = 0; i < kPerRound && ok; ++i) ok = anchorOnce();
      const double a = bench::MonotonicSeconds() - t0;
      if (!ok) {
        report.Mismatch("512-byte download");
        break;
      }
      std::printf("round %d: ours %.2f ms, mini_tftp %.2f ms a download\n", r + 1,
                  o / kPerRound * 1e3, a / kPerRound * 1e3);
      ratios.push_back(a / o);  // our rate over the anchor's
    }
    if (static_cast<int>(ratios.size()) == kRounds)
      report.Case("downloads per second", bench::Format("median of %d rounds' ratios", kRounds),
                  bench::Median(ratios));
  }
  server.stop();
  if (cfgmgr > 0) {
    kill(cfgmgr, SIGTERM);
    waitpid(cfgmgr, nullptr, 0);
  }
  bench::RunProgram({"/bin/rm", "-rf", root, serverDir});
  return report.Finish();
}
