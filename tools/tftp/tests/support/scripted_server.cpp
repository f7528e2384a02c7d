#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tftptest {

Udp::Udp(uint16_t port, uint32_t hostOrderAddress) {
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(hostOrderAddress);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

Udp::~Udp() {
  if (fd_ >= 0) close(fd_);
}

void Udp::sendTo(const std::vector<uint8_t>& bytes, const sockaddr_in& to) const {
  sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool Udp::receive(Datagram* out, int timeoutMs) const {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) != 1) return false;
  uint8_t buf[2048];
  socklen_t len = sizeof out->from;
  ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&out->from), &len);
  if (n < 0) return false;
  out->bytes.assign(buf, buf + n);
  return true;
}

std::vector<uint8_t> dataPacket(uint16_t block, const std::string& payload) {
  std::vector<uint8_t> p(4 + payload.size());
  p[1] = 3;
  p[2] = static_cast<uint8_t>(block >> 8);
  p[3] = static_cast<uint8_t>(block);
  for (size_t i = 0; i < payload.size(); ++i) p[4 + i] = static_cast<uint8_t>(payload[i]);
  return p;
}

ScriptedServer::ScriptedServer(Script script) : listener_(69), script_(std::move(script)) {
  if (!listener_.ok()) return;
  thread_ = std::thread([this] {
    while (!stop_) {
      Datagram d;
      if (!listener_.receive(&d, 50)) continue;
      if (d.bytes.size() < 2 || d.bytes[1] != 1) continue;
      ++requests_;
      if (script_) script_(d);
    }
  });
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace tftptest
