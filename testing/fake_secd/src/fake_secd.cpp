#include "hs/testing/fake_secd.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"

namespace hs::testing {

namespace {

constexpr size_t kReqHdr = 16;
constexpr size_t kRepHdr = 84;
constexpr size_t kMaxDatagram = 1024;
constexpr int kLookupSrvr = 4;
constexpr int kVerifyFile = 5;
constexpr int kMidletVerify = 21;

bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

std::string xorBytes(std::string s) {
  for (char& c : s) c = static_cast<char>(static_cast<unsigned char>(c) ^ FakeSecd::kXorKey);
  return s;
}

}  // namespace

std::string FakeSecd::sign(const std::string& plain) {
  return plain + kSignature;
}
std::string FakeSecd::signEncrypted(const std::string& plain) {
  return xorBytes(plain) + kSignature;
}

int FakeSecd::defaultVerify(const Verify& v, const std::string& hostPath) {
  std::string data;
  if (!readFile(hostPath, &data)) return 13;
  const std::string sig = kSignature;
  if (data.size() < sig.size() || data.compare(data.size() - sig.size(), sig.size(), sig) != 0)
    return 13;
  data.resize(data.size() - sig.size());
  if (v.isEncrypted == 1) {
    if (!writeFile(hostPath, xorBytes(data))) return 17;
    return 14;
  }
  return writeFile(hostPath, data) ? 12 : 13;
}

FakeSecd::FakeSecd() : verifier_(&FakeSecd::defaultVerify) {}

FakeSecd::~FakeSecd() {
  stop();
}

bool FakeSecd::start() {
  path_ = hs::resolvePath("/tmp/secSrvrSock");
  std::string dir = path_.substr(0, path_.find_last_of('/'));
  mkdir(dir.c_str(), 01777);
  sockaddr_un addr;
  socklen_t len;
  if (!hs::unixAddress(path_, addr, len)) return false;
  unlink(path_.c_str());
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  stop_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void FakeSecd::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
  }
}

void FakeSecd::setServer(const std::string& name, int result) {
  std::lock_guard<std::mutex> lock(mu_);
  servers_[name] = result;
}

void FakeSecd::setVerifier(Verifier v) {
  std::lock_guard<std::mutex> lock(mu_);
  verifier_ = std::move(v);
}

void FakeSecd::setReplyStatus(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  replyStatus_ = status;
}

std::vector<FakeSecd::Lookup> FakeSecd::lookups() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lookups_;
}

std::vector<FakeSecd::Verify> FakeSecd::verifications() const {
  std::lock_guard<std::mutex> lock(mu_);
  return verifications_;
}

void FakeSecd::serve() {
  unsigned char buf[kMaxDatagram];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    sockaddr_un from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < static_cast<ssize_t>(kReqHdr)) continue;
    handle(buf, static_cast<size_t>(n), &from, fromLen);
  }
}

void FakeSecd::handle(const unsigned char* data, size_t length, const void* from,
                      unsigned fromLength) {
  hs::ByteReader r(data, length);
  int type = r.u8At(0);
  uint32_t id = r.u32leAt(4);
  unsigned char rep[kMaxDatagram] = {};
  hs::ByteWriter w(rep, sizeof rep);
  w.u8At(0, static_cast<uint8_t>(type));
  w.u32leAt(4, id);
  size_t repLen = kRepHdr;
  int status;
  Verifier verifier;
  {
    std::lock_guard<std::mutex> lock(mu_);
    status = replyStatus_;
    verifier = verifier_;
  }
  if (status == 0) {
    if (type == kLookupSrvr && length >= 84) {
      Lookup l{r.i32leAt(16), r.fixedStringAt(20, 64)};
      int result = 11;
      {
        std::lock_guard<std::mutex> lock(mu_);
        lookups_.push_back(l);
        auto it = servers_.find(l.name);
        if (it != servers_.end()) result = it->second;
      }
      w.u32leAt(84, static_cast<uint32_t>(l.serverType));
      w.fixedStringAt(88, l.name, 64);
      w.u32leAt(152, static_cast<uint32_t>(result));
      repLen = 156;
    } else if (type == kVerifyFile && length >= 276) {
      Verify v{r.fixedStringAt(16, 128), r.fixedStringAt(144, 128), r.i32leAt(272)};
      std::string host = hs::resolvePath(v.path);
      struct stat st {};
      if (stat(host.c_str(), &st) == 0) lastMode_ = st.st_mode & 07777;
      int result = verifier(v, host);
      {
        std::lock_guard<std::mutex> lock(mu_);
        verifications_.push_back(v);
      }
      w.bytesAt(84, data + 16, 256);
      w.u32leAt(340, static_cast<uint32_t>(result));
      repLen = 344;
    } else if (type == kMidletVerify && length >= 660) {
      w.u32leAt(84 + 644, 12);
      repLen = 84 + 648;
    } else {
      status = 1;
      w.u32leAt(12, 1);   // INTERNAL
      w.u32leAt(16, 11);  // UNSUPPORTED
      w.fixedStringAt(20, "unsupported request", 64);
    }
  }
  w.u8At(8, static_cast<uint8_t>(status));
  sendto(fd_, rep, repLen, MSG_DONTWAIT, static_cast<const sockaddr*>(from), fromLength);
}

}  // namespace hs::testing
