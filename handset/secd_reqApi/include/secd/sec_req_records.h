// The records of the security-daemon requests and the bodies of every request
// and reply: one table of offsets and sizes, read by the request operations,
// the dumps and the test daemon. Offsets of a record count from its own start;
// body offsets count from the start of the datagram (request bodies begin at
// 16, reply bodies at 84). Integers are 32-bit little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace secrec {

// Where a field lies and how many bytes it covers.
struct Span {
  size_t offset;
  size_t size;
  constexpr size_t end() const { return offset + size; }
};

namespace ctlinfo {
constexpr size_t kSize = 228;
constexpr Span hasCtl{0, 4}, valid{4, 4}, entries{8, 4};
constexpr Span hash{12, 20}, hashLen{32, 4};
constexpr Span signer{36, 80}, signerLen{116, 4};
constexpr Span issuer{120, 64}, issuerLen{184, 4};
constexpr Span serial{188, 32}, serialLen{220, 4};
constexpr Span timestamp{224, 4};
}  // namespace ctlinfo

namespace ctlitem {
constexpr size_t kSize = 368;
constexpr Span index{0, 4}, present{4, 4}, type{8, 4};
constexpr Span ipAddress{12, 32}, dnsName{44, 64};
constexpr Span hasCert{108, 4};
constexpr Span name{112, 256};
}  // namespace ctlitem

namespace certinfo {
constexpr size_t kSize = 248;
constexpr Span type{0, 4}, present{4, 4}, valid{8, 4};
constexpr Span hash{12, 20}, hashLen{32, 4};
constexpr Span subject{36, 80}, subjectLen{116, 4};
constexpr Span issuer{120, 80}, issuerLen{200, 4};
constexpr Span serial{204, 32}, serialLen{236, 4};
constexpr Span notBefore{240, 4}, notAfter{244, 4};
}  // namespace certinfo

namespace enrpserver {
constexpr size_t kSize = 96;
constexpr Span ipAddress{0, 20}, dnsName{20, 64};
constexpr Span port{84, 4}, priority{88, 4}, valid{92, 4};
}  // namespace enrpserver

namespace enrpstatus {
constexpr size_t kSize = 28;
constexpr Span serverIp{0, 20}, status{20, 4}, endReason{24, 4};
}  // namespace enrpstatus

// Request and reply bodies; k...Len is the whole datagram.
namespace body {
constexpr size_t kReq = 16;  // first byte of a request body
constexpr size_t kRep = 84;  // first byte of a reply body

constexpr Span setModeMode{16, 4};
constexpr size_t kSetModeReqLen = 20;

constexpr Span ctlUpdateResult{84, 4};
constexpr size_t kCtlUpdateRepLen = 88;

constexpr Span lookupReqType{16, 4}, lookupReqName{20, 64};
constexpr size_t kLookupReqLen = 84;
constexpr Span lookupRepType{84, 4}, lookupRepName{88, 64}, lookupRepResult{152, 4};
constexpr size_t kLookupRepLen = 156;

constexpr Span verifyReqPath{16, 128}, verifyReqName{144, 128}, verifyReqEncrypted{272, 4};
constexpr size_t kVerifyReqLen = 276;
constexpr Span verifyRepPath{84, 128}, verifyRepName{212, 128}, verifyRepResult{340, 4};
constexpr size_t kVerifyRepLen = 344;

constexpr size_t kCtlInfoRepLen = kRep + ctlinfo::kSize;  // 312

constexpr Span certInfoReqType{16, 4};
constexpr size_t kCertInfoReqLen = 20;
constexpr size_t kCertInfoRepLen = kRep + certinfo::kSize;  // 332

constexpr Span addEntityType{16, 4}, addEntityIp{20, 20}, addEntityDns{40, 64},
    addEntityCertFile{104, 128}, addEntityHasHash{232, 4}, addEntityHash{236, 16},
    addEntityPersist{252, 4};
constexpr size_t kAddEntityReqLen = 256;

constexpr Span delEntityType{16, 4}, delEntityIp{20, 20};
constexpr size_t kDelEntityReqLen = 40;

constexpr Span ctlItemReqIndex{16, 4};
constexpr size_t kCtlItemReqLen = 20;
constexpr size_t kCtlItemRepLen = kRep + ctlitem::kSize;  // 452

constexpr size_t kEnrpSetReqLen = kReq + enrpserver::kSize;  // 112

constexpr Span enrpGetReqIndex{16, 4};
constexpr size_t kEnrpGetReqLen = 20;
constexpr Span enrpGetRepIndex{84, 4};
constexpr size_t kEnrpGetRepServer = 88;
constexpr size_t kEnrpGetRepLen = kEnrpGetRepServer + enrpserver::kSize;  // 184

constexpr Span enrpStartMode{16, 4}, enrpStartReason{20, 4}, enrpStartAuth{24, 64};
constexpr size_t kEnrpStartReqLen = 88;

constexpr size_t kEnrpStatusRepLen = kRep + enrpstatus::kSize;  // 112

constexpr Span randReqCount{16, 4};
constexpr size_t kRandReqLen = 20;
constexpr Span randRepCount{84, 4}, randRepBytes{88, 256};
constexpr size_t kRandRepLen = 344;

constexpr Span midletPath{16, 128}, midletSignature{144, 512}, midletSigLen{656, 4};
constexpr size_t kMidletReqLen = 660;
constexpr Span midletRepResult{728, 4};
constexpr size_t kMidletRepLen = 732;
}  // namespace body

// A length word of a binary value is used only inside 1..max; otherwise the
// record carries no value.
inline size_t validLength(int32_t length, size_t max) {
  return length >= 1 && static_cast<size_t>(length) <= max ? static_cast<size_t>(length) : 0;
}

}  // namespace secrec

// Trust-list summary: the reply body of CTL_INFO.
struct CtlInfo {
  int32_t hasCtl = 0;  // 1 yes
  int32_t valid = 0;   // 1 yes
  int32_t entries = 0;
  std::array<uint8_t, 20> hash{};
  int32_t hashLen = 0;  // see secrec::validLength
  std::array<uint8_t, 80> signer{};
  int32_t signerLen = 0;
  std::array<uint8_t, 64> issuer{};
  int32_t issuerLen = 0;
  std::array<uint8_t, 32> serial{};
  int32_t serialLen = 0;
  uint32_t timestamp = 0;  // seconds
};

// One trust-list item: the reply body of CTL_ITEM. Texts end at their first
// NUL or at their field's end, whichever comes first.
struct CtlItem {
  int32_t index = 0;
  int32_t present = 0;  // 1 yes
  int32_t type = -1;    // CTL item type, -1 none
  std::string ipAddress;
  std::string dnsName;
  int32_t hasCert = 0;  // 1 yes
  std::string name;     // the text shown in the trust list
};

// The device's certificate (MIC or LSC): the reply body of CERT_INFO.
struct CertInfo {
  int32_t type = 0;  // 0 MIC, 1 LSC
  int32_t present = 0;
  int32_t valid = 0;
  std::array<uint8_t, 20> hash{};
  int32_t hashLen = 0;
  std::array<uint8_t, 80> subject{};
  int32_t subjectLen = 0;
  std::array<uint8_t, 80> issuer{};
  int32_t issuerLen = 0;
  std::array<uint8_t, 32> serial{};
  int32_t serialLen = 0;
  uint32_t notBefore = 0;  // seconds, UTC
  uint32_t notAfter = 0;
};

// An ENRP server entry. On the wire each text keeps at most its field size
// less one, so it always travels terminated.
struct EnrpServerInfo {
  std::string ipAddress;  // 20-byte field
  std::string dnsName;    // 64-byte field
  int32_t port = 0;
  int32_t priority = 0;
  int32_t valid = 0;
};

// Progress of an enrolment: the reply body of ENRP_STATUS.
struct EnrpStatusInfo {
  std::string serverIp;    // 20-byte field
  int32_t status = -1;     // ENRP progress status
  int32_t endReason = -1;  // ENRP end reason
  // Not on the wire: 1 when secReq_getEnrpStatus handed out the status it
  // remembered because no fresh one could be had, 0 for a status the daemon
  // has just reported.
  int remembered = 0;
};

// The codec: decode reads a record from its kSize bytes (a shorter input
// reads as zeros past its end); encode writes exactly kSize bytes.
void secRec_decode(const uint8_t* data, size_t length, CtlInfo* out);
void secRec_decode(const uint8_t* data, size_t length, CtlItem* out);
void secRec_decode(const uint8_t* data, size_t length, CertInfo* out);
void secRec_decode(const uint8_t* data, size_t length, EnrpServerInfo* out);
void secRec_decode(const uint8_t* data, size_t length, EnrpStatusInfo* out);
void secRec_encode(const CtlInfo& in, uint8_t* out);
void secRec_encode(const CtlItem& in, uint8_t* out);
void secRec_encode(const CertInfo& in, uint8_t* out);
void secRec_encode(const EnrpServerInfo& in, uint8_t* out);
void secRec_encode(const EnrpStatusInfo& in, uint8_t* out);
