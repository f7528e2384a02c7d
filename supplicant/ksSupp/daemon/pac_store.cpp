#include "pac_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "hs/bytes.h"
#include "hs/path.h"
#include "wls_log.h"

namespace wsupd {
namespace {

bool sameIdentity(const std::optional<std::string>& a, const char* b) {
  if (!a) return b == nullptr;
  return b != nullptr && *a == b;
}

bool sameAId(const std::vector<uint8_t>& a, const uint8_t* b, uint32_t n) {
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n) == 0);
}

uint32_t leWord(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n && i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

size_t entrySize(const PACDATA& p) {
  size_t id = p.pszIdentity ? p.pszIdentity->size() : 0;
  return pacfile::kHeaderSize + 6 * 4 + id + p.pA_ID.size() + p.pac.size() + 3 * 4;
}

// Reads the whole file into a zeroing buffer; false when it is missing, empty or short.
bool wlanSecurityReadPacsFile(const std::string& path, SecureBytes* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (1 << 24);
  if (ok) {
    out->assign(static_cast<size_t>(st.st_size), 0);
    size_t got = 0;
    while (got < out->size()) {
      ssize_t n = ::read(fd, out->data() + got, out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == out->size();
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::vector<std::unique_ptr<PACDATA>> ParsePacFile(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<PACDATA>> pacs;
  size_t pos = 0;
  while (size - pos > pacfile::kHeaderSize) {
    hs::ByteReader head(data + pos, size - pos);
    uint16_t type = head.u16le();
    uint16_t length = head.u16le();
    // An entry that runs past the end ends the reading.
    if (length > size - pos - pacfile::kHeaderSize) break;
    const uint8_t* fields = data + pos + pacfile::kHeaderSize;
    pos += pacfile::kHeaderSize + length;
    if (type != pacfile::kEntryType || length == 0) continue;

    auto pac = std::make_unique<PACDATA>();
    bool known = false, pastEnd = false;
    hs::ByteReader r(fields, length);
    while (r.remaining() > 0) {
      uint16_t t = r.u16le();
      uint16_t n = r.u16le();
      hs::ByteReader value = r.sub(n);
      if (!r.ok()) {
        pastEnd = true;
        break;
      }
      if (t < pacfile::kIdentity || t > pacfile::kIncompleteAttempts) break;  // ends the entry
      known = true;
      const uint8_t* v = value.data();
      switch (t) {
        case pacfile::kIdentity:
          if (n > 0)
            pac->pszIdentity.emplace(
                reinterpret_cast<const char*>(v),
                strnlen(reinterpret_cast<const char*>(v),
                        n < pacfile::kMaxIdentity ? n : pacfile::kMaxIdentity));
          break;
        case pacfile::kAId:
          pac->pA_ID.assign(v, v + n);
          break;
        case pacfile::kPac:
          pac->pac.assign(v, v + n);
          break;
        case pacfile::kExpiration:
          pac->tExpiration = leWord(v, n);
          break;
        case pacfile::kAuthResult:
          pac->nAuthResult = leWord(v, n);
          break;
        case pacfile::kIncompleteAttempts:
          pac->nIncompleteAttempts = leWord(v, n);
          break;
      }
    }
    if (pastEnd) break;
    if (known) pacs.push_back(std::move(pac));
  }
  return pacs;
}

SecureBytes BuildPacFile(const std::vector<const PACDATA*>& pacs) {
  size_t total = 0;
  for (const PACDATA* p : pacs)
    if (entrySize(*p) - pacfile::kHeaderSize <= 0xFFFF) total += entrySize(*p);
  // Sized to the data and zeroed, so nothing of an earlier image can be written.
  SecureBytes out(total, 0);
  hs::ByteWriter w(out.data(), out.size());
  auto tlv = [&w](uint16_t type, const void* value, size_t n) {
    w.u16le(type);
    w.u16le(static_cast<uint16_t>(n));
    w.bytes(value, n);
  };
  auto word = [&tlv](uint16_t type, uint32_t v) {
    uint8_t b[4];
    hs::storeU32le(b, v);
    tlv(type, b, 4);
  };
  for (const PACDATA* p : pacs) {
    size_t size = entrySize(*p);
    if (size - pacfile::kHeaderSize > 0xFFFF) continue;
    size_t start = w.pos();
    w.u16le(pacfile::kEntryType);
    w.u16le(0);
    if (p->pszIdentity)
      tlv(pacfile::kIdentity, p->pszIdentity->data(), p->pszIdentity->size());
    else
      tlv(pacfile::kIdentity, nullptr, 0);
    tlv(pacfile::kAId, p->pA_ID.data(), p->pA_ID.size());
    tlv(pacfile::kPac, p->pac.data(), p->pac.size());
    word(pacfile::kExpiration, p->tExpiration);
    word(pacfile::kAuthResult, p->nAuthResult);
    word(pacfile::kIncompleteAttempts, p->nIncompleteAttempts);
    w.u16leAt(start + 2, static_cast<uint16_t>(w.pos() - start - pacfile::kHeaderSize));
  }
  return out;
}

PacStore::PacStore(std::string devicePath) : path_(std::move(devicePath)) {}

std::vector<const PACDATA*> PacStore::entries() const {
  std::vector<const PACDATA*> v;
  for (const auto& p : list_) v.push_back(p.get());
  return v;
}

void PacStore::clear() {
  list_.clear();
  changed_ = false;
}

PACDATA* PacStore::wlanSecurityFindPacInQ(const char* identity, const uint8_t* aId,
                                          uint32_t aIdLength) {
  if (list_.empty() && wlanSecurityReadPacTLVs() != 0) {
    WlsLog("Pac read error or no Pacs found in file\n");
    return nullptr;
  }
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    PACDATA& p = **it;
    if (p.pac.empty() || !sameAId(p.pA_ID, aId, aIdLength)) continue;
    if (p.pszIdentity && !sameIdentity(p.pszIdentity, identity)) continue;
    if (it != list_.begin()) {
      list_.splice(list_.begin(), list_, it);
      changed_ = true;
    }
    return &p;
  }
  return nullptr;
}

void PacStore::wlanSecurityDeletePacInQ(const PACDATA* pac) {
  if (!pac) return;
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    const PACDATA& p = **it;
    bool sameId =
        pac->pszIdentity ? sameIdentity(p.pszIdentity, pac->pszIdentity->c_str()) : !p.pszIdentity;
    if (sameId && p.pA_ID == pac->pA_ID) {
      list_.erase(it);
      changed_ = true;
      return;
    }
  }
}

int PacStore::wlanSecurityInsertNewPacInQ(std::unique_ptr<PACDATA> pac, bool atFront) {
  if (!pac) return -1;
  if (list_.size() >= pacfile::kMaxPacs) {
    list_.pop_back();
    changed_ = true;
  }
  if (atFront) {
    list_.push_front(std::move(pac));
    changed_ = true;
  } else {
    list_.push_back(std::move(pac));
  }
  return 0;
}

int PacStore::wlanSecurityReadPacTLVs() {
  SecureBytes file;
  if (!wlanSecurityReadPacsFile(hs::resolvePath(path_), &file)) return -1;
  auto pacs = ParsePacFile(file.data(), file.size());
  bool wasChanged = changed_;
  for (auto& p : pacs) wlanSecurityInsertNewPacInQ(std::move(p), false);
  // Reading does not make the file be written again.
  changed_ = wasChanged;
  WlsLog("No more PACs found\n");
  return list_.empty() ? -1 : 0;
}

int PacStore::wlanSecurityWritePacsFile() {
  std::string path = hs::resolvePath(path_);
  std::string temporary = path + ".new";
  SecureBytes image = BuildPacFile(entries());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // PACs carry their keys: owner only, whatever the umask left.
  ::fchmod(fd, 0600);
  size_t done = 0;
  while (done < image.size()) {
    ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == image.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    WlsLog("fwrite failed\n");
    ::unlink(temporary.c_str());
    return -1;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return -1;
  }
  changed_ = false;
  return 0;
}

void PacStore::writeIfChanged() {
  if (!changed_) return;
  int r = wlanSecurityWritePacsFile();
  if (r != 0) {
    char line[64];
    std::snprintf(line, sizeof line, "Writing PACS to storage failed = %d\n", r);
    WlsLog(line);
  }
}

PACDATA* PacStore::FindCachedPac(const char* identity, const uint8_t* aId, uint32_t aIdLength) {
  PACDATA* p = wlanSecurityFindPacInQ(identity, aId, aIdLength);
  writeIfChanged();
  return p;
}

int PacStore::CachePac(const char* identity, const uint8_t* aId, uint32_t aIdLength,
                       const uint8_t* pac, uint32_t pacLength, uint32_t expiration) {
  std::unique_ptr<PACDATA> p(new (std::nothrow) PACDATA);
  if (!p) {
    WlsLog("Failed to calloc PACDATA in CachePac\n");
    return -1;
  }
  try {
    if (identity) p->pszIdentity.emplace(identity);
    if (aIdLength) p->pA_ID.assign(aId, aId + aIdLength);
    if (pacLength) p->pac.assign(pac, pac + pacLength);
  } catch (const std::bad_alloc&) {
    WlsLog("Failed to calloc PACDATA in CachePac\n");
    return -1;
  }
  p->tExpiration = expiration;
  if (entrySize(*p) - pacfile::kHeaderSize > 0xFFFF) return -1;  // the file could not hold it
  if (PACDATA* old = wlanSecurityFindPacInQ(identity, aId, aIdLength))
    wlanSecurityDeletePacInQ(old);
  if (wlanSecurityInsertNewPacInQ(std::move(p), true) != 0) {
    WlsLog("Failed to calloc PAC_Q_ELEMENT\n");
    return -1;
  }
  writeIfChanged();
  return 0;
}

void PacStore::FreePacData(PACDATA* pac) {
  wlanSecurityDeletePacInQ(pac);
  writeIfChanged();
}

PacStore& DaemonPacStore() {
  static PacStore store;
  return store;
}

}  // namespace wsupd
