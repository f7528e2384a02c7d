#include "hs/testing/scripted_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace hs::testing {

ScriptedHttpServer::ScriptedHttpServer() {
  if (pipe(stop_) != 0) return;
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  if (stop_[1] >= 0) (void)!write(stop_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (std::thread& w : workers_) w.join();
  if (listen_ >= 0) close(listen_);
  for (int fd : stop_)
    if (fd >= 0) close(fd);
}

void ScriptedHttpServer::setScript(Script script) {
  std::lock_guard<std::mutex> lock(mu_);
  script_ = std::move(script);
}

std::vector<std::string> ScriptedHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

bool ScriptedHttpServer::waitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return requests_.size() >= count; });
}

std::vector<ScriptedHttpServer::Served> ScriptedHttpServer::served() const {
  std::lock_guard<std::mutex> lock(mu_);
  return served_;
}

bool ScriptedHttpServer::waitForServed(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return served_.size() >= count; });
}

void ScriptedHttpServer::serve() {
  for (;;) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) return;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) workers_.emplace_back([this, fd] { handle(fd); });
  }
}

void ScriptedHttpServer::handle(int fd) {
  std::string got;
  char buf[2048];
  // The head, and whatever body came along within a short while.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 50) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  Script script;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(got);
    script = script_;
  }
  cv_.notify_all();
  Served served;
  for (const Step& s : script.steps) {
    if (s.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.pauseMs));
    if (s.bytes.empty()) continue;
    // A client that closed shows as a reset on the sends after its close.
    ssize_t n = send(fd, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      served.closedEarly = true;
      break;
    }
    served.sent += static_cast<size_t>(n);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    served_.push_back(served);
  }
  cv_.notify_all();
  if (script.holdOpen) {
    pollfd q[2] = {{stop_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    poll(q, 2, 60000);
  }
  close(fd);
}

}  // namespace hs::testing
