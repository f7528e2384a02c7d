// libFuzzer entry: the datagrams a TFTP server sends, as the client reads them.
// A server on 127.0.0.1:69 waits for the read request, then sends the input's
// datagrams, each a flag byte (bit 0: from another port, a stranger) and a
// 16-bit length before its bytes, and ends with an error packet so the client
// never waits out its timer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hs/path.h"
#include "tftp_client.h"

namespace {

int udpSocket(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) abort();
  int big = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  return fd;
}

struct Server {
  Server() {
    // In memory: the client syncs the file it completes.
    char pattern[] = "/dev/shm/tftp-fuzz-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr) abort();
    setenv("HANDSET_ROOT", root, 1);
    static const std::string made = root;
    std::atexit([] { std::filesystem::remove_all(made); });
    // The test namespace brings only loopback; it must be up.
    fd = udpSocket(69);
    stranger = udpSocket(0);
  }
  int fd, stranger;
};

struct Datagram {
  bool stranger;
  std::vector<uint8_t> bytes;
};

// Waits for the read request, then answers with the script.
void serve(const Server& s, const std::vector<Datagram>& script) {
  uint8_t buf[2048];
  sockaddr_in client{};
  for (;;) {
    pollfd p{s.fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    socklen_t len = sizeof client;
    ssize_t n = recvfrom(s.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&client), &len);
    if (n >= 2 && buf[0] == 0 && buf[1] == 1) break;  // stale answers of an earlier run
  }
  for (const Datagram& d : script)
    sendto(d.stranger ? s.stranger : s.fd, d.bytes.data(), d.bytes.size(), 0,
           reinterpret_cast<sockaddr*>(&client), sizeof client);
  static const uint8_t kEnd[] = {0, 5, 0, 1, 'e', 'n', 'd', 0};
  sendto(s.fd, kEnd, sizeof kEnd, 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server;
  std::vector<Datagram> script;
  size_t pos = 0;
  while (pos + 3 <= size && script.size() < 64) {
    const bool stranger = data[pos] & 1;
    size_t n = size_t(data[pos + 1]) << 8 | data[pos + 2];
    pos += 3;
    if (n > size - pos) n = size - pos;
    if (n > 1200) n = 1200;
    script.push_back({stranger, std::vector<uint8_t>(data + pos, data + pos + n)});
    pos += n;
  }
  std::thread peer(serve, std::cref(server), std::cref(script));
  char a0[] = "tftp", a1[] = "-s", a2[] = "127.0.0.1", a3[] = "boot/image.bin", a4[] = "/image.bin";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  tftp::Config config;
  config.waitSeconds = 1;
  config.resends = 0;
  tftp::run(5, argv, config);
  peer.join();
  unlink(hs::resolvePath("/image.bin").c_str());
  return 0;
}
