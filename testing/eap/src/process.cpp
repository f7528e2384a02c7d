#include "hs/testing/eap/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace hs::testing::eap {

namespace {

long long nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& cwd) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

bool ServerProcess::start(const std::vector<std::string>& argv, const std::string& logPath) {
  stop();
  logPath_ = logPath;
  pid_ = spawn(argv, logPath, "");
  return pid_ > 0;
}

bool ServerProcess::running() const {
  if (pid_ <= 0) return false;
  int status = 0;
  return waitpid(pid_, &status, WNOHANG) == 0;
}

bool ServerProcess::waitForLog(const std::string& text, int timeoutMs) const {
  const long long end = nowMs() + timeoutMs;
  while (nowMs() < end) {
    if (readAll(logPath_).find(text) != std::string::npos) return true;
    if (!running()) return readAll(logPath_).find(text) != std::string::npos;
    usleep(20000);
  }
  return false;
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const long long end = nowMs() + 1000;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (nowMs() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10000);
  }
  pid_ = -1;
}

std::string ServerProcess::log() const {
  return logPath_.empty() ? std::string() : readAll(logPath_);
}

bool programAvailable(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
  dirs += ":/usr/sbin:/sbin";
  std::stringstream ss(dirs);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool missingPeerIsFailure() {
  const char* ci = getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

bool runProgram(const std::vector<std::string>& argv, const std::string& cwd) {
  pid_t pid = spawn(argv, "/dev/null", cwd);
  if (pid <= 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makePki(const std::string& dir, Pki* pki) {
  pki->dir = dir;
  mkdir(dir.c_str(), 0700);
  const std::string days = "30";
  return runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     pki->caKey(), "-out", pki->caCert(), "-days", days, "-subj",
                     "/CN=Handset Test CA"}) &&
         runProgram({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", pki->serverKey(),
                     "-out", dir + "/srv.csr", "-subj", "/CN=radius.test"}) &&
         runProgram({"openssl", "x509", "-req", "-in", dir + "/srv.csr", "-CA", pki->caCert(),
                     "-CAkey", pki->caKey(), "-CAcreateserial", "-out", pki->serverCert(), "-days",
                     days}) &&
         runProgram({"openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt",
                     "group:modp_2048", "-out", pki->dhParams()});
}

bool makeClientCerts(const Pki& pki) {
  const std::string days = "30";
  const std::string ext = pki.dir + "/client.ext";
  FILE* f = fopen(ext.c_str(), "w");
  if (f == nullptr) return false;
  fputs("extendedKeyUsage = clientAuth\n", f);
  fclose(f);
  return runProgram({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", pki.clientKey(),
                     "-out", pki.dir + "/client.csr", "-subj", "/CN=alice"}) &&
         runProgram({"openssl", "x509", "-req", "-in", pki.dir + "/client.csr", "-CA", pki.caCert(),
                     "-CAkey", pki.caKey(), "-CAcreateserial", "-out", pki.clientCert(), "-days",
                     days, "-extfile", ext}) &&
         runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     pki.rogueKey(), "-out", pki.rogueCert(), "-days", days, "-subj", "/CN=alice"});
}

int freeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace hs::testing::eap
