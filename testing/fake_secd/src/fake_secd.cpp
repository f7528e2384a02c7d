#include "hs/testing/fake_secd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"

namespace hs::testing {

namespace {

namespace b = secrec::body;

constexpr size_t kReqHdr = 16;
constexpr size_t kRepHdr = 84;
constexpr size_t kMaxDatagram = 1024;
constexpr int kCtlUpdate = 2;
constexpr int kCtlDelete = 3;
constexpr int kLookupSrvr = 4;
constexpr int kVerifyFile = 5;
constexpr int kCtlInfo = 6;
constexpr int kCertInfo = 7;
constexpr int kCtlItem = 10;
constexpr int kEnrpClear = 11;
constexpr int kEnrpSet = 12;
constexpr int kEnrpGet = 13;
constexpr int kEnrpStart = 14;
constexpr int kEnrpCancel = 15;
constexpr int kEnrpStatus = 16;
constexpr int kMidletVerify = 21;
constexpr size_t kEnrpTableSize = 4;
constexpr char kCtlFile[] = "/usr/tmp/CTLFile.tlv";

// Error codes the fake answers with.
constexpr int kErrInternal = 1, kErrTftp = 9, kErrEnrp = 10;
constexpr int kIntBadArg = 1, kIntUnsupported = 11;
constexpr int kEnrpTableFull = 7;
constexpr int kTftpFileNotFound = 2;

// A text put into a reply field as it is: cut at the field's end, without a
// NUL when it fills the field.
void rawText(hs::ByteWriter& w, size_t offset, size_t size, const std::string& text) {
  std::vector<uint8_t> zeros(size, 0);
  w.bytesAt(offset, zeros.data(), size);
  w.bytesAt(offset, text.data(), text.size() < size ? text.size() : size);
}

std::string dashEmpty(const std::string& s) {
  return s == "-" ? std::string() : s;
}

template <size_t N>
bool hexInto(const std::string& hex, std::array<uint8_t, N>* out, int32_t* length) {
  if (hex.size() % 2 || hex.size() / 2 > N) return false;
  out->fill(0);
  for (size_t i = 0; i < hex.size() / 2; ++i) {
    unsigned v = 0;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1) return false;
    (*out)[i] = static_cast<uint8_t>(v);
  }
  *length = static_cast<int32_t>(hex.size() / 2);
  return true;
}

// The rest of the line after the stream's position, less its leading blank.
std::string restOf(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

bool sameItems(const std::vector<CtlItem>& a, const std::vector<CtlItem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].ipAddress != b[i].ipAddress ||
        a[i].dnsName != b[i].dnsName || a[i].hasCert != b[i].hasCert || a[i].name != b[i].name)
      return false;
  }
  return true;
}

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
  Failure failure;
  bool failed = false;
  int delayMs = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.emplace_back(data, data + length);
    if (!recordPath_.empty()) {
      int fd = open(recordPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0) {
        uint8_t len[4];
        hs::storeU32le(len, static_cast<uint32_t>(length));
        std::vector<uint8_t> rec(len, len + 4);
        rec.insert(rec.end(), data, data + length);
        ssize_t ignored = write(fd, rec.data(), rec.size());
        (void)ignored;
        close(fd);
      }
    }
    status = replyStatus_;
    verifier = verifier_;
    auto f = failures_.find(type);
    if (f != failures_.end()) failure = f->second, failed = true;
    auto d = delays_.find(type);
    if (d != delays_.end()) delayMs = d->second;
  }
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  if (failed) {
    status = failure.status;
    w.u32leAt(12, static_cast<uint32_t>(failure.code));
    w.u32leAt(16, static_cast<uint32_t>(failure.subcode));
    rawText(w, 20, 64, failure.desc);
  } else if (status == 0) {
    if (type == kLookupSrvr && length >= b::kLookupReqLen) {
      Lookup l{r.i32leAt(b::lookupReqType.offset), r.fixedStringAt(b::lookupReqName.offset, 64)};
      int result = 11;
      {
        std::lock_guard<std::mutex> lock(mu_);
        lookups_.push_back(l);
        auto it = servers_.find(l.name);
        if (it != servers_.end()) result = it->second;
      }
      w.u32leAt(b::lookupRepType.offset, static_cast<uint32_t>(l.serverType));
      w.fixedStringAt(b::lookupRepName.offset, l.name, b::lookupRepName.size);
      w.u32leAt(b::lookupRepResult.offset, static_cast<uint32_t>(result));
      repLen = b::kLookupRepLen;
    } else if (type == kVerifyFile && length >= b::kVerifyReqLen) {
      Verify v{r.fixedStringAt(16, 128), r.fixedStringAt(144, 128), r.i32leAt(272)};
      std::string host = hs::resolvePath(v.path);
      struct stat st {};
      if (stat(host.c_str(), &st) == 0) lastMode_ = st.st_mode & 07777;
      int result = verifier(v, host);
      {
        std::lock_guard<std::mutex> lock(mu_);
        verifications_.push_back(v);
      }
      w.bytesAt(b::verifyRepPath.offset, data + b::verifyReqPath.offset, 256);
      w.u32leAt(b::verifyRepResult.offset, static_cast<uint32_t>(result));
      repLen = b::kVerifyRepLen;
    } else if (type == kMidletVerify && length >= b::kMidletReqLen) {
      w.u32leAt(b::midletRepResult.offset, 12);
      repLen = b::kMidletRepLen;
    } else {
      std::lock_guard<std::mutex> lock(mu_);
      if (!answerState(type, data, length, rep, &repLen, &status)) {
        status = 1;
        w.u32leAt(12, kErrInternal);
        w.u32leAt(16, kIntUnsupported);
        w.fixedStringAt(20, "unsupported request", 64);
      }
    }
  }
  w.u8At(8, static_cast<uint8_t>(status));
  sendto(fd_, rep, repLen, MSG_DONTWAIT, static_cast<const sockaddr*>(from), fromLength);
}

bool FakeSecd::answerState(int type, const unsigned char* data, size_t length, unsigned char* rep,
                           size_t* repLen, int* status) {
  hs::ByteReader r(data, length);
  hs::ByteWriter w(rep, kMaxDatagram);
  auto fail = [&](int code, int subcode, const char* desc) {
    *status = 1;
    w.u32leAt(12, static_cast<uint32_t>(code));
    w.u32leAt(16, static_cast<uint32_t>(subcode));
    w.fixedStringAt(20, desc, 64);
  };
  switch (type) {
    case kCtlUpdate: {
      std::ifstream in(hs::resolvePath(kCtlFile));
      if (!in) {
        fail(kErrTftp, kTftpFileNotFound, "no CTL file");
        w.u32leAt(b::ctlUpdateResult.offset, items_.empty() ? 4 : 5);
        *repLen = b::kCtlUpdateRepLen;
        return true;
      }
      std::vector<CtlItem> fetched;
      std::string line;
      bool good = true;
      while (good && std::getline(in, line)) good = loadLine(line, &fetched);
      int result;
      if (!good || fetched.empty())
        result = items_.empty() ? 4 : 5;
      else if (items_.empty())
        result = 6;
      else if (sameItems(items_, fetched))
        result = 7;
      else
        result = 8;
      if (result >= 6) items_ = fetched;
      w.u32leAt(b::ctlUpdateResult.offset, static_cast<uint32_t>(result));
      *repLen = b::kCtlUpdateRepLen;
      return true;
    }
    case kCtlDelete:
      items_.clear();
      return true;
    case kCtlInfo: {
      CtlInfo info = ctl_;
      info.hasCtl = items_.empty() ? 0 : 1;
      info.entries = static_cast<int32_t>(items_.size());
      secRec_encode(info, rep + b::kRep);
      *repLen = b::kCtlInfoRepLen;
      return true;
    }
    case kCtlItem: {
      if (length < b::kCtlItemReqLen) return false;
      const int index = r.i32leAt(b::ctlItemReqIndex.offset);
      CtlItem item;
      if (index >= 0 && static_cast<size_t>(index) < items_.size()) {
        item = items_[static_cast<size_t>(index)];
        item.present = 1;
      }
      item.index = index;
      secRec_encode(item, rep + b::kRep);
      namespace f = secrec::ctlitem;
      rawText(w, b::kRep + f::ipAddress.offset, f::ipAddress.size, item.ipAddress);
      rawText(w, b::kRep + f::dnsName.offset, f::dnsName.size, item.dnsName);
      rawText(w, b::kRep + f::name.offset, f::name.size, item.name);
      *repLen = b::kCtlItemRepLen;
      return true;
    }
    case kCertInfo: {
      if (length < b::kCertInfoReqLen) return false;
      const int certType = r.i32leAt(b::certInfoReqType.offset);
      if (certType != 0 && certType != 1) {
        fail(kErrInternal, kIntBadArg, "bad cert type");
        return true;
      }
      CertInfo info = certs_[certType];
      info.type = certType;
      secRec_encode(info, rep + b::kRep);
      *repLen = b::kCertInfoRepLen;
      return true;
    }
    case kEnrpClear:
      enrpServers_.clear();
      return true;
    case kEnrpSet: {
      if (length < b::kEnrpSetReqLen) return false;
      if (enrpServers_.size() >= kEnrpTableSize) {
        fail(kErrEnrp, kEnrpTableFull, "table full");
        return true;
      }
      EnrpServerInfo s;
      secRec_decode(data + b::kReq, secrec::enrpserver::kSize, &s);
      s.valid = 1;
      enrpServers_.push_back(s);
      return true;
    }
    case kEnrpGet: {
      if (length < b::kEnrpGetReqLen) return false;
      const int index = r.i32leAt(b::enrpGetReqIndex.offset);
      EnrpServerInfo s;
      if (index >= 0 && static_cast<size_t>(index) < enrpServers_.size())
        s = enrpServers_[static_cast<size_t>(index)];
      w.u32leAt(b::enrpGetRepIndex.offset, static_cast<uint32_t>(index));
      secRec_encode(s, rep + b::kEnrpGetRepServer);
      namespace f = secrec::enrpserver;
      rawText(w, b::kEnrpGetRepServer + f::ipAddress.offset, f::ipAddress.size, s.ipAddress);
      rawText(w, b::kEnrpGetRepServer + f::dnsName.offset, f::dnsName.size, s.dnsName);
      *repLen = b::kEnrpGetRepLen;
      return true;
    }
    case kEnrpStart:
      if (length < b::kEnrpStartReqLen) return false;
      enrpStatus_ = EnrpStatusInfo{};
      if (!enrpServers_.empty()) enrpStatus_.serverIp = enrpServers_.front().ipAddress;
      enrpStatus_.status = 1;
      return true;
    case kEnrpCancel:
      enrpStatus_.status = 11;
      enrpStatus_.endReason = 0;
      return true;
    case kEnrpStatus: {
      secRec_encode(enrpStatus_, rep + b::kRep);
      namespace f = secrec::enrpstatus;
      rawText(w, b::kRep + f::serverIp.offset, f::serverIp.size, enrpStatus_.serverIp);
      *repLen = b::kEnrpStatusRepLen;
      return true;
    }
    default:
      return false;
  }
}

bool FakeSecd::load(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!loadLine(line, &items_)) return false;
  return true;
}

bool FakeSecd::loadLine(const std::string& line, std::vector<CtlItem>* items) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word) || word[0] == '#') return true;
  if (word == "item") {
    CtlItem item;
    std::string ip, dns;
    if (!(in >> item.type >> ip >> dns >> item.hasCert)) return false;
    item.ipAddress = dashEmpty(ip);
    item.dnsName = dashEmpty(dns);
    item.name = restOf(in);
    items->push_back(item);
    return true;
  }
  if (word == "ctl" || word == "cert") {
    CertInfo* cert = nullptr;
    if (word == "cert") {
      int t = -1;
      if (!(in >> t) || (t != 0 && t != 1)) return false;
      cert = &certs_[t];
    }
    std::string key, value;
    while (in >> key >> value) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      const bool number = end && *end == 0;
      bool ok = true;
      if (key == "valid" && number)
        (cert ? cert->valid : ctl_.valid) = static_cast<int32_t>(n);
      else if (key == "present" && number && cert)
        cert->present = static_cast<int32_t>(n);
      else if (key == "time" && number && !cert)
        ctl_.timestamp = static_cast<uint32_t>(n);
      else if (key == "from" && number && cert)
        cert->notBefore = static_cast<uint32_t>(n);
      else if (key == "until" && number && cert)
        cert->notAfter = static_cast<uint32_t>(n);
      else if (key == "hash")
        ok = cert ? hexInto(value, &cert->hash, &cert->hashLen)
                  : hexInto(value, &ctl_.hash, &ctl_.hashLen);
      else if (key == "signer" && !cert)
        ok = hexInto(value, &ctl_.signer, &ctl_.signerLen);
      else if (key == "subject" && cert)
        ok = hexInto(value, &cert->subject, &cert->subjectLen);
      else if (key == "issuer")
        ok = cert ? hexInto(value, &cert->issuer, &cert->issuerLen)
                  : hexInto(value, &ctl_.issuer, &ctl_.issuerLen);
      else if (key == "serial")
        ok = cert ? hexInto(value, &cert->serial, &cert->serialLen)
                  : hexInto(value, &ctl_.serial, &ctl_.serialLen);
      else
        ok = false;
      if (!ok) return false;
    }
    return in.eof();
  }
  if (word == "enrp-server") {
    EnrpServerInfo s;
    std::string ip, dns;
    if (!(in >> ip >> dns >> s.port >> s.priority)) return false;
    s.ipAddress = dashEmpty(ip);
    s.dnsName = dashEmpty(dns);
    s.valid = 1;
    enrpServers_.push_back(s);
    return true;
  }
  if (word == "enrp-status") {
    std::string ip;
    if (!(in >> ip >> enrpStatus_.status >> enrpStatus_.endReason)) return false;
    enrpStatus_.serverIp = dashEmpty(ip);
    return true;
  }
  if (word == "fail") {
    int type = 0;
    Failure f;
    if (!(in >> type >> f.status >> f.code >> f.subcode)) return false;
    f.desc = restOf(in);
    failures_[type] = f;
    return true;
  }
  if (word == "delay") {
    int type = 0, ms = 0;
    if (!(in >> type >> ms)) return false;
    delays_[type] = ms;
    return true;
  }
  std::string name = word;
  if (word == "server" && !(in >> name)) return false;
  int result = 0;
  if (!(in >> result)) return false;
  servers_[name] = result;
  return true;
}

std::vector<std::vector<uint8_t>> FakeSecd::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FakeSecd::setRecordPath(const std::string& hostPath) {
  std::lock_guard<std::mutex> lock(mu_);
  recordPath_ = hostPath;
}

std::vector<CtlItem> FakeSecd::ctlItems() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_;
}

std::vector<EnrpServerInfo> FakeSecd::enrpServers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return enrpServers_;
}

}  // namespace hs::testing
