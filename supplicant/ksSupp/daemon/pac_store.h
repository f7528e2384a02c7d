// The EAP-FAST PAC store: a most-recently-used list of at most 30 PACs in memory, kept in the
// file "/voice/eap-fast-pacs" (entries {u16 type 1, u16 length, TLVs {u16 type, u16 length,
// value}}, all little-endian, most recent first). Used only on the supplicant thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zeroing.h"

namespace wsupd {

struct PACDATA {
  std::optional<std::string> pszIdentity;  // none matches any identity
  std::vector<uint8_t> pA_ID;
  SecureBytes pac;  // holds the PAC key: zeroed when freed
  uint32_t tExpiration = 0;
  uint32_t nAuthResult = 0;
  uint32_t nIncompleteAttempts = 0;
};

// The file's numbers, one table for the reader, the writer and the tests.
namespace pacfile {
constexpr uint16_t kEntryType = 1;
constexpr size_t kHeaderSize = 4;
enum : uint16_t {
  kIdentity = 1,
  kAId = 2,
  kPac = 3,
  kExpiration = 4,
  kAuthResult = 5,
  kIncompleteAttempts = 6
};
constexpr size_t kMaxIdentity = 99;
constexpr size_t kMaxPacs = 30;
constexpr const char* kPath = "/voice/eap-fast-pacs";
}  // namespace pacfile

// Parses a whole PAC file: the PACs of its entries in file order. An entry or TLV that runs past
// the end of the data ends the reading; the entries before it are kept.
std::vector<std::unique_ptr<PACDATA>> ParsePacFile(const uint8_t* data, size_t size);
// The file image of these PACs in this order. An entry too long for its 16-bit length is left
// out (CachePac never stores one).
SecureBytes BuildPacFile(const std::vector<const PACDATA*>& pacs);

class PacStore {
 public:
  // devicePath is resolved through the path helper.
  explicit PacStore(std::string devicePath = pacfile::kPath);

  PACDATA* FindCachedPac(const char* identity, const uint8_t* aId, uint32_t aIdLength);
  // 0 stored, -1 refused (no memory, or too long for the file).
  int CachePac(const char* identity, const uint8_t* aId, uint32_t aIdLength, const uint8_t* pac,
               uint32_t pacLength, uint32_t expiration);
  void FreePacData(PACDATA* pac);

  PACDATA* wlanSecurityFindPacInQ(const char* identity, const uint8_t* aId, uint32_t aIdLength);
  void wlanSecurityDeletePacInQ(const PACDATA* pac);
  int wlanSecurityInsertNewPacInQ(std::unique_ptr<PACDATA> pac, bool atFront);
  int wlanSecurityReadPacTLVs();
  int wlanSecurityWritePacsFile();

  size_t count() const { return list_.size(); }
  bool changed() const { return changed_; }
  // The list, front first (for the tests and the trace).
  std::vector<const PACDATA*> entries() const;
  void clear();

 private:
  void writeIfChanged();
  std::string path_;
  std::list<std::unique_ptr<PACDATA>> list_;
  bool changed_ = false;
};

// The daemon's store (the callback handler uses it).
PacStore& DaemonPacStore();

}  // namespace wsupd
