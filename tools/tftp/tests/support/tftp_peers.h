// Peers for TFTP tests: Debian's tftpd-hpa on 127.0.0.1:69 in the test's own
// network namespace, and a program runner.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tftptest {

// tftpd-hpa resolves its listen address with AI_ADDRCONFIG, which fails in a
// namespace with only loopback; a veth pair carrying 192.0.2.1/32 fixes that.
// All traffic stays on 127.0.0.1.
bool ensureDocAddress();

// True when a missing peer must fail the test rather than skip it.
bool peersRequired();

class TftpdHpa {
 public:
  TftpdHpa() = default;
  ~TftpdHpa();
  TftpdHpa(const TftpdHpa&) = delete;
  TftpdHpa& operator=(const TftpdHpa&) = delete;

  // Serves dir (made world-readable) on 127.0.0.1:69; waits until it answers.
  bool start(const std::string& dir);
  void stop();
  static bool available();

 private:
  pid_t pid_ = -1;
};

struct RunResult {
  int exitCode = -1;  // 128 + signal when killed
  std::string out;
  std::string err;
};

// Runs a program with an argument vector and HANDSET_ROOT=root.
RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& root);

// A fresh world-readable directory for a server (removed by the caller).
std::string makeServerDir();
void writeServerFile(const std::string& dir, const std::string& name, const std::string& data,
                     unsigned mode = 0644);

}  // namespace tftptest
