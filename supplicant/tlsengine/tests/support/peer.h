// Starting the openssl command-line peer on loopback.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tlstest {

// A child process with stdin and stdout on pipes; killed and reaped on destruction.
struct Child {
  explicit Child(const std::vector<std::string>& argv, const std::string& input = "",
                 bool keep_stdin_open = false);
  ~Child();
  // Waits for exit and returns everything the child wrote to stdout and stderr.
  std::string finish();
  void closeStdin();
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
};

int freePort();
// Connects to 127.0.0.1:port, retrying while the peer starts (10 s at most).
int connectLoopback(int port);
// Listening socket on 127.0.0.1 at an ephemeral port.
int listenLoopback(int* port);

}  // namespace tlstest
