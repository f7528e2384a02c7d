// A server program started by a test: argument vector, output into a log file, stopped by pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hs::testing::eap {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts argv[0] (looked up on PATH) with its output in logPath.
  bool start(const std::vector<std::string>& argv, const std::string& logPath);
  // Waits until the log holds the text or the process ends; false on time-out or exit.
  bool waitForLog(const std::string& text, int timeoutMs) const;
  bool running() const;
  // SIGTERM, then SIGKILL after a second; reaps the child.
  void stop();
  std::string log() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string logPath_;
};

// True when the program is on PATH. With CI=true a missing one is a test failure; otherwise the
// caller skips.
bool programAvailable(const std::string& name);
bool missingPeerIsFailure();

// Runs a program to completion with its output discarded; true when it exits with 0.
bool runProgram(const std::vector<std::string>& argv, const std::string& cwd = "");

// A certificate authority, a server certificate and key, and DH parameters (RFC 3526 group 14,
// generator 2), all made by the openssl command in dir.
struct Pki {
  std::string dir;
  std::string caCert() const { return dir + "/ca.pem"; }
  std::string caKey() const { return dir + "/ca.key"; }
  std::string serverCert() const { return dir + "/srv.pem"; }
  std::string serverKey() const { return dir + "/srv.key"; }
  std::string dhParams() const { return dir + "/dh.pem"; }
  // Made by makeClientCerts: a client certificate of the CA and a self-signed one no server
  // trusts.
  std::string clientCert() const { return dir + "/client.pem"; }
  std::string clientKey() const { return dir + "/client.key"; }
  std::string rogueCert() const { return dir + "/rogue.pem"; }
  std::string rogueKey() const { return dir + "/rogue.key"; }
};
bool makePki(const std::string& dir, Pki* pki);
bool makeClientCerts(const Pki& pki);

// A free UDP port on 127.0.0.1.
int freeUdpPort();

}  // namespace hs::testing::eap
