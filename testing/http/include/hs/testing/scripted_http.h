// A TCP server on 127.0.0.1 that answers each connection with a script of
// byte pieces, pauses and a close, and records what each request sent.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hs::testing {

class ScriptedHttpServer {
 public:
  struct Step {
    std::string bytes;  // sent as one write
    int pauseMs = 0;    // before the bytes
  };
  // What to do with every connection: the steps, then close (or hold the
  // connection open, silent, until the server stops).
  struct Script {
    std::vector<Step> steps;
    bool holdOpen = false;
  };

  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  void setScript(Script script);
  int port() const { return port_; }
  // The request heads received so far (up to the blank line and, for a
  // POST, as much of the body as came with it).
  std::vector<std::string> requests() const;
  bool waitForRequests(size_t count, int timeoutMs) const;
  // How each connection's script went, once it is over: the bytes sent
  // before the client closed, and whether it closed before the script's end.
  struct Served {
    size_t sent = 0;
    bool closedEarly = false;
  };
  std::vector<Served> served() const;
  bool waitForServed(size_t count, int timeoutMs) const;

 private:
  void serve();
  void handle(int fd);

  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  Script script_;
  std::thread thread_;
  std::vector<std::thread> workers_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> requests_;
  std::vector<Served> served_;
};

}  // namespace hs::testing
