#include "peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace tlstest {

Child::Child(const std::vector<std::string>& argv, const std::string& input, bool keep_stdin_open) {
  int inp[2], outp[2];
  if (pipe(inp) != 0 || pipe(outp) != 0) return;
  pid = fork();
  if (pid == 0) {
    dup2(inp[0], 0);
    dup2(outp[1], 1);
    dup2(outp[1], 2);
    close(inp[1]);
    close(outp[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(inp[0]);
  close(outp[1]);
  in_fd = inp[1];
  out_fd = outp[0];
  if (!input.empty()) {
    ssize_t w = write(in_fd, input.data(), input.size());
    (void)w;
  }
  if (!keep_stdin_open) closeStdin();
}

void Child::closeStdin() {
  if (in_fd >= 0) close(in_fd);
  in_fd = -1;
}

std::string Child::finish() {
  closeStdin();
  std::string out;
  char buf[4096];
  ssize_t n;
  while (out_fd >= 0 && (n = read(out_fd, buf, sizeof buf)) > 0) out.append(buf, n);
  if (out_fd >= 0) close(out_fd);
  out_fd = -1;
  if (pid > 0) waitpid(pid, nullptr, 0);
  pid = -1;
  return out;
}

Child::~Child() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  closeStdin();
  if (out_fd >= 0) close(out_fd);
}

int freePort() {
  int port = 0;
  const int fd = listenLoopback(&port);
  close(fd);
  return port;
}

int listenLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 8);
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  *port = ntohs(a.sin_port);
  return fd;
}

int connectLoopback(int port) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > 10) return -1;
    usleep(20000);
  }
}

}  // namespace tlstest
