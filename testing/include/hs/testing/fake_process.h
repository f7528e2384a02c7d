// A fake of an outside process run as a program of its own (build/fakes/),
// for tests that want a second process: started with its arguments, ready
// once it prints its first line, stopped with SIGTERM and reaped when the
// object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hs::testing {

class FakeProcess {
 public:
  // program: a name in build/fakes/. Waits (at most 10 s) for its first line.
  FakeProcess(const std::string& program, const std::vector<std::string>& args = {});
  ~FakeProcess();
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  // True once the program printed its first line.
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ready_ = false;
};

}  // namespace hs::testing
