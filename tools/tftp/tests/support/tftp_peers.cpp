#include "support/tftp_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace tftptest {

namespace {

int runQuiet(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string readAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Sends a read request for a file that does not exist and waits for any answer.
bool answers() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(69);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char rrq[] = "\0\1probe-no-such-file\0octet";
  sendto(s, rrq, sizeof rrq, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p{s, POLLIN, 0};
  bool ok = poll(&p, 1, 200) == 1;
  close(s);
  return ok;
}

}  // namespace

bool ensureDocAddress() {
  if (runQuiet({"sh", "-c", "ip -4 addr show | grep -q 192.0.2.1/32"}) == 0) return true;
  if (runQuiet({"ip", "link", "add", "hsv0", "type", "veth", "peer", "name", "hsv1"}) != 0)
    return false;
  return runQuiet({"ip", "addr", "add", "192.0.2.1/32", "dev", "hsv0"}) == 0 &&
         runQuiet({"ip", "link", "set", "hsv0", "up"}) == 0 &&
         runQuiet({"ip", "link", "set", "hsv1", "up"}) == 0;
}

bool peersRequired() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

bool TftpdHpa::available() {
  return access("/usr/sbin/in.tftpd", X_OK) == 0;
}

TftpdHpa::~TftpdHpa() {
  stop();
}

bool TftpdHpa::start(const std::string& dir) {
  if (!available() || !ensureDocAddress()) return false;
  chmod(dir.c_str(), 0755);
  pid_ = fork();
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl("/usr/sbin/in.tftpd", "in.tftpd", "--foreground", "--address", "127.0.0.1:69", "--secure",
          dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 50; ++i) {
    if (answers()) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
  }
  return false;
}

void TftpdHpa::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
}

RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& root) {
  int outPipe[2], errPipe[2];
  RunResult r;
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    setenv("HANDSET_ROOT", root.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  std::thread errReader([&] { r.err = readAll(errPipe[0]); });
  r.out = readAll(outPipe[0]);
  errReader.join();
  close(outPipe[0]);
  close(errPipe[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

std::string makeServerDir() {
  char tmpl[] = "/tmp/tftpsrv-XXXXXX";
  char* d = mkdtemp(tmpl);
  if (!d) return {};
  chmod(d, 0755);
  return d;
}

void writeServerFile(const std::string& dir, const std::string& name, const std::string& data,
                     unsigned mode) {
  std::string p = dir + "/" + name;
  std::ofstream(p, std::ios::binary) << data;
  chmod(p.c_str(), mode);
}

}  // namespace tftptest
