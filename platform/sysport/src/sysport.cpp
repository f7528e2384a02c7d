#include "sysport/sysport.h"

#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace hs::sysport {
namespace {

Port g_system;
std::atomic<Port*> g_port{nullptr};

}  // namespace

int runProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  // Everything the child needs is ready before fork: it only calls exec and _exit.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

int Port::reboot(const std::string& argument) {
  return runProgram({"reboot", argument});
}

long Port::readRandom(void* buffer, size_t n) {
  ssize_t got;
  do {
    got = getrandom(buffer, n, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

Port& port() {
  Port* p = g_port.load();
  return p ? *p : g_system;
}

void setPort(Port* replacement) {
  g_port.store(replacement);
}

}  // namespace hs::sysport
