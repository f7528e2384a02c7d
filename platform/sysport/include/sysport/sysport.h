// The system services of the enrolment library behind one replaceable port: the handset's reboot
// command and the random source (the kernel's getrandom()). Programs run by argument vector,
// never through a shell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hs::sysport {

// Runs argv[0] (looked up on PATH when it has no "/") with the arguments and waits for it.
// Returns its wait status; a program that cannot be executed ends the child with status 127;
// -1 when no child could be started at all.
int runProgram(const std::vector<std::string>& argv);

class Port {
 public:
  virtual ~Port() = default;
  // Runs "reboot" with the argument; its wait status, or -1.
  virtual int reboot(const std::string& argument);
  // One read of up to n bytes from the random source: the count, or -1.
  virtual long readRandom(void* buffer, size_t n);
};

// The port in force: the system's unless a test installed another.
Port& port();
// Installs a port (not owned); nullptr restores the system's.
void setPort(Port* replacement);

}  // namespace hs::sysport
