#include "hs/testing/fake_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hs/testing/temp_root.h"

namespace hs::testing {

FakeProcess::FakeProcess(const std::string& program, const std::vector<std::string>& args) {
  const std::string path = binaryDir() + "/fakes/" + program;
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  pollfd p{out[0], POLLIN, 0};
  char c = 0;
  while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1)
    if (c == '\n') {
      ready_ = true;
      break;
    }
  // Kept open: a later line of the program must not meet a closed pipe.
  out_ = out[0];
}

FakeProcess::~FakeProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

}  // namespace hs::testing
