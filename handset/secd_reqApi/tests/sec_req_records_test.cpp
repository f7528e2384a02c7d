// The records and bodies of the security-daemon requests at their offsets,
// and the dumps of their bodies.
#include "secd/sec_req_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "secd/sec_req.h"

namespace {

using secrec::Span;

void expectSpan(Span s, size_t offset, size_t size) {
  EXPECT_EQ(s.offset, offset);
  EXPECT_EQ(s.size, size);
}

TEST(SecRecords, OffsetTables) {
  namespace ci = secrec::ctlinfo;
  EXPECT_EQ(ci::kSize, 228u);
  expectSpan(ci::hasCtl, 0, 4);
  expectSpan(ci::valid, 4, 4);
  expectSpan(ci::entries, 8, 4);
  expectSpan(ci::hash, 12, 20);
  expectSpan(ci::hashLen, 32, 4);
  expectSpan(ci::signer, 36, 80);
  expectSpan(ci::signerLen, 116, 4);
  expectSpan(ci::issuer, 120, 64);
  expectSpan(ci::issuerLen, 184, 4);
  expectSpan(ci::serial, 188, 32);
  expectSpan(ci::serialLen, 220, 4);
  expectSpan(ci::timestamp, 224, 4);

  namespace it = secrec::ctlitem;
  EXPECT_EQ(it::kSize, 368u);
  expectSpan(it::index, 0, 4);
  expectSpan(it::present, 4, 4);
  expectSpan(it::type, 8, 4);
  expectSpan(it::ipAddress, 12, 32);
  expectSpan(it::dnsName, 44, 64);
  expectSpan(it::hasCert, 108, 4);
  expectSpan(it::name, 112, 256);

  namespace ce = secrec::certinfo;
  EXPECT_EQ(ce::kSize, 248u);
  expectSpan(ce::type, 0, 4);
  expectSpan(ce::present, 4, 4);
  expectSpan(ce::valid, 8, 4);
  expectSpan(ce::hash, 12, 20);
  expectSpan(ce::hashLen, 32, 4);
  expectSpan(ce::subject, 36, 80);
  expectSpan(ce::subjectLen, 116, 4);
  expectSpan(ce::issuer, 120, 80);
  expectSpan(ce::issuerLen, 200, 4);
  expectSpan(ce::serial, 204, 32);
  expectSpan(ce::serialLen, 236, 4);
  expectSpan(ce::notBefore, 240, 4);
  expectSpan(ce::notAfter, 244, 4);

  namespace es = secrec::enrpserver;
  EXPECT_EQ(es::kSize, 96u);
  expectSpan(es::ipAddress, 0, 20);
  expectSpan(es::dnsName, 20, 64);
  expectSpan(es::port, 84, 4);
  expectSpan(es::priority, 88, 4);
  expectSpan(es::valid, 92, 4);

  namespace st = secrec::enrpstatus;
  EXPECT_EQ(st::kSize, 28u);
  expectSpan(st::serverIp, 0, 20);
  expectSpan(st::status, 20, 4);
  expectSpan(st::endReason, 24, 4);
}

TEST(SecRecords, BodyTable) {
  namespace b = secrec::body;
  const struct {
    const char* name;
    size_t length, expected;
  } lengths[] = {
      {"SET_MODE req", b::kSetModeReqLen, 20},
      {"CTL_UPDATE rep", b::kCtlUpdateRepLen, 88},
      {"LOOKUP req", b::kLookupReqLen, 84},
      {"LOOKUP rep", b::kLookupRepLen, 156},
      {"VERIFY req", b::kVerifyReqLen, 276},
      {"VERIFY rep", b::kVerifyRepLen, 344},
      {"CTL_INFO rep", b::kCtlInfoRepLen, 312},
      {"CERT_INFO req", b::kCertInfoReqLen, 20},
      {"CERT_INFO rep", b::kCertInfoRepLen, 332},
      {"ADD_ENTITY req", b::kAddEntityReqLen, 256},
      {"DEL_ENTITY req", b::kDelEntityReqLen, 40},
      {"CTL_ITEM req", b::kCtlItemReqLen, 20},
      {"CTL_ITEM rep", b::kCtlItemRepLen, 452},
      {"ENRP_SET req", b::kEnrpSetReqLen, 112},
      {"ENRP_GET req", b::kEnrpGetReqLen, 20},
      {"ENRP_GET rep", b::kEnrpGetRepLen, 184},
      {"ENRP_START req", b::kEnrpStartReqLen, 88},
      {"ENRP_STATUS rep", b::kEnrpStatusRepLen, 112},
      {"RAND req", b::kRandReqLen, 20},
      {"RAND rep", b::kRandRepLen, 344},
      {"MIDLET req", b::kMidletReqLen, 660},
      {"MIDLET rep", b::kMidletRepLen, 732},
  };
  for (const auto& l : lengths) EXPECT_EQ(l.length, l.expected) << l.name;
  const struct {
    const char* name;
    Span span;
    size_t offset, size;
  } fields[] = {
      {"mode", b::setModeMode, 16, 4},
      {"update result", b::ctlUpdateResult, 84, 4},
      {"lookup type", b::lookupReqType, 16, 4},
      {"lookup name", b::lookupReqName, 20, 64},
      {"lookup rep type", b::lookupRepType, 84, 4},
      {"lookup rep name", b::lookupRepName, 88, 64},
      {"lookup result", b::lookupRepResult, 152, 4},
      {"verify path", b::verifyReqPath, 16, 128},
      {"verify name", b::verifyReqName, 144, 128},
      {"verify encr", b::verifyReqEncrypted, 272, 4},
      {"verify rep path", b::verifyRepPath, 84, 128},
      {"verify rep name", b::verifyRepName, 212, 128},
      {"verify result", b::verifyRepResult, 340, 4},
      {"cert type", b::certInfoReqType, 16, 4},
      {"entity type", b::addEntityType, 16, 4},
      {"entity ip", b::addEntityIp, 20, 20},
      {"entity dns", b::addEntityDns, 40, 64},
      {"entity file", b::addEntityCertFile, 104, 128},
      {"entity has hash", b::addEntityHasHash, 232, 4},
      {"entity hash", b::addEntityHash, 236, 16},
      {"entity persist", b::addEntityPersist, 252, 4},
      {"del type", b::delEntityType, 16, 4},
      {"del ip", b::delEntityIp, 20, 20},
      {"item index", b::ctlItemReqIndex, 16, 4},
      {"enrp get index", b::enrpGetReqIndex, 16, 4},
      {"enrp get rep index", b::enrpGetRepIndex, 84, 4},
      {"enrp mode", b::enrpStartMode, 16, 4},
      {"enrp reason", b::enrpStartReason, 20, 4},
      {"enrp auth", b::enrpStartAuth, 24, 64},
      {"rand count", b::randReqCount, 16, 4},
      {"rand rep count", b::randRepCount, 84, 4},
      {"rand bytes", b::randRepBytes, 88, 256},
      {"midlet path", b::midletPath, 16, 128},
      {"midlet signature", b::midletSignature, 144, 512},
      {"midlet length", b::midletSigLen, 656, 4},
      {"midlet result", b::midletRepResult, 728, 4},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    expectSpan(f.span, f.offset, f.size);
  }
  EXPECT_EQ(b::kEnrpGetRepServer, 88u);
}

// Every field lands at its offset and comes back; nothing is written past the
// record.
TEST(SecRecords, CodecRoundTrips) {
  CtlInfo ci;
  ci.hasCtl = 1, ci.valid = 1, ci.entries = 7, ci.hashLen = 20, ci.signerLen = 80;
  ci.issuerLen = 64, ci.serialLen = 32, ci.timestamp = 0xFEDCBA98;
  ci.hash[0] = 0xA1, ci.signer[79] = 0xA2, ci.issuer[0] = 0xA3, ci.serial[31] = 0xA4;
  uint8_t buf[400];
  std::memset(buf, 0xEE, sizeof buf);
  secRec_encode(ci, buf);
  EXPECT_EQ(buf[228], 0xEE);
  hs::ByteReader r(buf, 228);
  EXPECT_EQ(r.u32leAt(8), 7u);
  EXPECT_EQ(buf[12], 0xA1);
  EXPECT_EQ(buf[36 + 79], 0xA2);
  EXPECT_EQ(buf[120], 0xA3);
  EXPECT_EQ(buf[188 + 31], 0xA4);
  EXPECT_EQ(r.u32leAt(220), 32u);
  EXPECT_EQ(r.u32leAt(224), 0xFEDCBA98u);
  CtlInfo back;
  secRec_decode(buf, 228, &back);
  EXPECT_EQ(back.signer, ci.signer);
  EXPECT_EQ(back.timestamp, ci.timestamp);

  CertInfo ce;
  ce.type = 1, ce.present = 1, ce.valid = 1, ce.issuerLen = 80, ce.notBefore = 5, ce.notAfter = 6;
  ce.subject[0] = 0xB1, ce.issuer[79] = 0xB2, ce.serial[0] = 0xB3;
  std::memset(buf, 0xEE, sizeof buf);
  secRec_encode(ce, buf);
  EXPECT_EQ(buf[248], 0xEE);
  EXPECT_EQ(buf[36], 0xB1);
  EXPECT_EQ(buf[120 + 79], 0xB2);
  EXPECT_EQ(buf[204], 0xB3);
  EXPECT_EQ(hs::ByteReader(buf, 248).u32leAt(200), 80u);
  EXPECT_EQ(hs::ByteReader(buf, 248).u32leAt(244), 6u);
  CertInfo ceBack;
  secRec_decode(buf, 248, &ceBack);
  EXPECT_EQ(ceBack.issuer, ce.issuer);
  EXPECT_EQ(ceBack.notBefore, 5u);

  CtlItem it;
  it.index = 3, it.present = 1, it.type = -1, it.hasCert = 1;
  it.ipAddress = "1.2.3.4", it.dnsName = "d", it.name = "n";
  std::memset(buf, 0xEE, sizeof buf);
  secRec_encode(it, buf);
  EXPECT_EQ(buf[368], 0xEE);
  EXPECT_EQ(hs::ByteReader(buf, 368).i32leAt(8), -1);
  EXPECT_EQ(hs::ByteReader(buf, 368).fixedStringAt(12, 32), "1.2.3.4");
  EXPECT_EQ(buf[44], 'd');
  EXPECT_EQ(buf[112], 'n');
  EXPECT_EQ(hs::ByteReader(buf, 368).u32leAt(108), 1u);

  EnrpServerInfo es;
  es.ipAddress = std::string(30, 'i');  // what we send stays terminated
  es.dnsName = "e", es.port = 443, es.priority = 9, es.valid = 1;
  std::memset(buf, 0xEE, sizeof buf);
  secRec_encode(es, buf);
  EXPECT_EQ(buf[96], 0xEE);
  EXPECT_EQ(buf[19], 0);
  EXPECT_EQ(buf[20], 'e');
  EXPECT_EQ(hs::ByteReader(buf, 96).u32leAt(84), 443u);
  EXPECT_EQ(hs::ByteReader(buf, 96).u32leAt(88), 9u);
  EXPECT_EQ(hs::ByteReader(buf, 96).u32leAt(92), 1u);

  EnrpStatusInfo st;
  st.serverIp = "9.9.9.9", st.status = 17, st.endReason = 1;
  std::memset(buf, 0xEE, sizeof buf);
  secRec_encode(st, buf);
  EXPECT_EQ(buf[28], 0xEE);
  EXPECT_EQ(hs::ByteReader(buf, 28).u32leAt(20), 17u);
  EXPECT_EQ(hs::ByteReader(buf, 28).u32leAt(24), 1u);
}

// Received texts end at their field, NUL or not; a short input reads as zeros.
TEST(SecRecords, DecodedTextsAreBoundedByTheirFields) {
  std::vector<uint8_t> body(368, 'x');
  CtlItem it;
  secRec_decode(body.data(), body.size(), &it);
  EXPECT_EQ(it.ipAddress.size(), 32u);
  EXPECT_EQ(it.dnsName.size(), 64u);
  EXPECT_EQ(it.name.size(), 256u);
  secRec_decode(body.data(), 50, &it);
  EXPECT_EQ(it.name, "");
  EXPECT_EQ(it.hasCert, 0);
  EXPECT_EQ(it.dnsName.size(), 6u);
  EnrpStatusInfo st;
  secRec_decode(nullptr, 28, &st);
  EXPECT_EQ(st.status, 0);
  EXPECT_EQ(secrec::validLength(21, 20), 0u);
  EXPECT_EQ(secrec::validLength(20, 20), 20u);
  EXPECT_EQ(secrec::validLength(-1, 20), 0u);
}

std::string dumpOf(bool request, const std::vector<uint8_t>& d, int hex) {
  testing::internal::CaptureStdout();
  if (request)
    secReq_dumpReq(d.data(), static_cast<int>(d.size()), hex);
  else
    secReq_dumpRep(d.data(), static_cast<int>(d.size()), hex);
  return testing::internal::GetCapturedStdout();
}

std::vector<uint8_t> datagram(int type, size_t size) {
  std::vector<uint8_t> d(size, 0);
  d[0] = static_cast<uint8_t>(type);
  return d;
}

// A body is printed from its full size on, never from less.
TEST(SecDumps, BodiesNeedTheirWholeSize) {
  const struct {
    bool request;
    int type;
    size_t size;
    const char* heading;
  } bodies[] = {
      {true, 1, 20, "  SEC MODE REQ:\n"},          {true, 4, 84, "  LOOKUP REQ:\n"},
      {true, 5, 276, "  VERIFY REQ:\n"},           {true, 7, 20, "  CERT INFO REQ:\n"},
      {true, 8, 256, "  ADD ENTITY REQ:\n"},       {true, 9, 40, "  DEL ENITYT REQ:\n"},
      {true, 10, 20, "  CTL ITEM REQ:\n"},         {true, 12, 112, "  ENRP SET REQ:\n"},
      {true, 13, 20, "  ENRP GET REQ:\n"},         {true, 14, 88, "  ENRP START REQ:\n"},
      {true, 17, 20, "  GET RAND BYTES REQ:\n"},   {true, 21, 20, "  Midlet Verify REQ:\n"},
      {false, 2, 88, "  CTL UPDATE REP:\n"},       {false, 4, 156, "  LOOKUP REP:\n"},
      {false, 5, 344, "  VERIFY REP:\n"},          {false, 6, 312, "  CTL INFO REP:\n"},
      {false, 7, 332, "  CERT INFO REP:\n"},       {false, 10, 452, "  CTL ITEM REP:\n"},
      {false, 13, 184, "  ENRP GET REP:\n"},       {false, 16, 112, "  ENRP STATUS REP:\n"},
      {false, 17, 344, "  GET RAND BYTES REP:\n"},
  };
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.heading);
    EXPECT_NE(dumpOf(b.request, datagram(b.type, b.size), 0).find(b.heading), std::string::npos);
    EXPECT_EQ(dumpOf(b.request, datagram(b.type, b.size - 1), 0).find(b.heading),
              std::string::npos);
  }
}

TEST(SecDumps, SecretsAreNeverPrinted) {
  std::vector<uint8_t> start = datagram(14, 88);
  const char auth[] = "hunter2secret";
  std::memcpy(&start[24], auth, sizeof auth - 1);
  std::string out = dumpOf(true, start, 1);
  EXPECT_NE(out.find("   (to avoid exposure, auth string is not printed)\n"), std::string::npos);
  EXPECT_NE(out.find("  REQ DUMP (88 b):\n"), std::string::npos);
  EXPECT_EQ(out.find("hunter"), std::string::npos);
  EXPECT_EQ(out.find(" 68 75 6E"), std::string::npos);  // "hun" in hex
  EXPECT_EQ(start[24], 'h') << "the caller's datagram is left as it was";

  std::vector<uint8_t> rand = datagram(17, 344);
  std::memset(&rand[88], 0xC7, 256);
  out = dumpOf(false, rand, 1);
  EXPECT_EQ(out.find("C7"), std::string::npos);
}

TEST(SecDumps, MidletSignatureAsHex) {
  std::vector<uint8_t> m = datagram(21, 660);
  std::memcpy(&m[16], "/tmp/suite.jar", 14);
  const uint8_t sig[] = {'%', 's', '%', 'n', 0x00, 0xFF};
  std::memcpy(&m[144], sig, sizeof sig);
  hs::storeU32le(&m[656], sizeof sig);
  std::string out = dumpOf(true, m, 0);
  EXPECT_NE(out.find("   filename : /tmp/suite.jar\n"), std::string::npos);
  EXPECT_NE(out.find("   signature : \n * 25 73 25 6E 00 FF"), std::string::npos);
  hs::storeU32le(&m[656], 513);
  EXPECT_NE(dumpOf(true, m, 0).find("   signature : n/a\n"), std::string::npos);
}

TEST(SecDumps, RecordValuesAndTexts) {
  std::vector<uint8_t> info = datagram(6, 312);
  hs::storeU32le(&info[84 + 0], 1);
  hs::storeU32le(&info[84 + 32], 2);  // hash of two bytes
  info[84 + 12] = 0xAB;
  hs::storeU32le(&info[84 + 220], 33);  // serial length out of range
  std::string out = dumpOf(false, info, 0);
  EXPECT_NE(out.find("   has ctl    : 1 (YES)\n"), std::string::npos);
  EXPECT_NE(out.find("   hash len   : 2\n   hash val   : \n * AB 00"), std::string::npos);
  EXPECT_NE(out.find("   serial val : n/a\n"), std::string::npos);
  hs::storeU32le(&info[84 + 220], 1);
  EXPECT_NE(dumpOf(false, info, 0).find("   serail val : \n"), std::string::npos);

  std::vector<uint8_t> item = datagram(10, 452);
  std::memset(&item[84 + 12], '7', 32);  // fills the address field, no NUL
  std::memset(&item[84 + 44], 'z', 64);
  out = dumpOf(false, item, 0);
  EXPECT_NE(out.find("   ip address  : " + std::string(32, '7') +
                     "\n   dns name    : " + std::string(64, 'z') + "\n"),
            std::string::npos);

  std::vector<uint8_t> st = datagram(16, 112);
  hs::storeU32le(&st[84 + 20], 16);
  hs::storeU32le(&st[84 + 24], 7);
  out = dumpOf(false, st, 0);
  EXPECT_NE(out.find("   status  : 16 (LSC installed)\n   reason  : 7 (END_UNEXPECTED)\n"),
            std::string::npos);
}

}  // namespace
