#include "secd/sec_req_records.h"

#include "hs/bytes.h"

using secrec::Span;

namespace {

int32_t i32(const hs::ByteReader& r, Span s) {
  return r.i32leAt(s.offset);
}

template <size_t N>
void bytesOf(const hs::ByteReader& r, Span s, std::array<uint8_t, N>& out) {
  out.fill(0);
  for (size_t i = 0; i < N && i < s.size; ++i) out[i] = r.u8At(s.offset + i);
}

// Received texts end at their first NUL or at the field's end.
std::string textOf(const hs::ByteReader& r, Span s) {
  if (r.has(s.offset, s.size)) return r.fixedStringAt(s.offset, s.size);
  if (s.offset >= r.size()) return {};
  return r.fixedStringAt(s.offset, r.size() - s.offset);
}

void putI32(hs::ByteWriter& w, Span s, int32_t v) {
  w.u32leAt(s.offset, static_cast<uint32_t>(v));
}

template <size_t N>
void putBytes(hs::ByteWriter& w, Span s, const std::array<uint8_t, N>& v) {
  w.bytesAt(s.offset, v.data(), N < s.size ? N : s.size);
}

// What we send is always terminated within its field.
void putText(hs::ByteWriter& w, Span s, const std::string& text) {
  w.fixedStringAt(s.offset, text, s.size);
}

}  // namespace

void secRec_decode(const uint8_t* data, size_t length, CtlInfo* out) {
  namespace f = secrec::ctlinfo;
  hs::ByteReader r(data, data ? length : 0);
  out->hasCtl = i32(r, f::hasCtl);
  out->valid = i32(r, f::valid);
  out->entries = i32(r, f::entries);
  bytesOf(r, f::hash, out->hash);
  out->hashLen = i32(r, f::hashLen);
  bytesOf(r, f::signer, out->signer);
  out->signerLen = i32(r, f::signerLen);
  bytesOf(r, f::issuer, out->issuer);
  out->issuerLen = i32(r, f::issuerLen);
  bytesOf(r, f::serial, out->serial);
  out->serialLen = i32(r, f::serialLen);
  out->timestamp = r.u32leAt(f::timestamp.offset);
}

void secRec_decode(const uint8_t* data, size_t length, CtlItem* out) {
  namespace f = secrec::ctlitem;
  hs::ByteReader r(data, data ? length : 0);
  out->index = i32(r, f::index);
  out->present = i32(r, f::present);
  out->type = i32(r, f::type);
  out->ipAddress = textOf(r, f::ipAddress);
  out->dnsName = textOf(r, f::dnsName);
  out->hasCert = i32(r, f::hasCert);
  out->name = textOf(r, f::name);
}

void secRec_decode(const uint8_t* data, size_t length, CertInfo* out) {
  namespace f = secrec::certinfo;
  hs::ByteReader r(data, data ? length : 0);
  out->type = i32(r, f::type);
  out->present = i32(r, f::present);
  out->valid = i32(r, f::valid);
  bytesOf(r, f::hash, out->hash);
  out->hashLen = i32(r, f::hashLen);
  bytesOf(r, f::subject, out->subject);
  out->subjectLen = i32(r, f::subjectLen);
  bytesOf(r, f::issuer, out->issuer);
  out->issuerLen = i32(r, f::issuerLen);
  bytesOf(r, f::serial, out->serial);
  out->serialLen = i32(r, f::serialLen);
  out->notBefore = r.u32leAt(f::notBefore.offset);
  out->notAfter = r.u32leAt(f::notAfter.offset);
}

void secRec_decode(const uint8_t* data, size_t length, EnrpServerInfo* out) {
  namespace f = secrec::enrpserver;
  hs::ByteReader r(data, data ? length : 0);
  out->ipAddress = textOf(r, f::ipAddress);
  out->dnsName = textOf(r, f::dnsName);
  out->port = i32(r, f::port);
  out->priority = i32(r, f::priority);
  out->valid = i32(r, f::valid);
}

void secRec_decode(const uint8_t* data, size_t length, EnrpStatusInfo* out) {
  namespace f = secrec::enrpstatus;
  hs::ByteReader r(data, data ? length : 0);
  out->serverIp = textOf(r, f::serverIp);
  out->status = i32(r, f::status);
  out->endReason = i32(r, f::endReason);
}

void secRec_encode(const CtlInfo& in, uint8_t* out) {
  namespace f = secrec::ctlinfo;
  hs::ByteWriter w(out, f::kSize);
  w.zeros(f::kSize);
  putI32(w, f::hasCtl, in.hasCtl);
  putI32(w, f::valid, in.valid);
  putI32(w, f::entries, in.entries);
  putBytes(w, f::hash, in.hash);
  putI32(w, f::hashLen, in.hashLen);
  putBytes(w, f::signer, in.signer);
  putI32(w, f::signerLen, in.signerLen);
  putBytes(w, f::issuer, in.issuer);
  putI32(w, f::issuerLen, in.issuerLen);
  putBytes(w, f::serial, in.serial);
  putI32(w, f::serialLen, in.serialLen);
  w.u32leAt(f::timestamp.offset, in.timestamp);
}

void secRec_encode(const CtlItem& in, uint8_t* out) {
  namespace f = secrec::ctlitem;
  hs::ByteWriter w(out, f::kSize);
  w.zeros(f::kSize);
  putI32(w, f::index, in.index);
  putI32(w, f::present, in.present);
  putI32(w, f::type, in.type);
  putText(w, f::ipAddress, in.ipAddress);
  putText(w, f::dnsName, in.dnsName);
  putI32(w, f::hasCert, in.hasCert);
  putText(w, f::name, in.name);
}

void secRec_encode(const CertInfo& in, uint8_t* out) {
  namespace f = secrec::certinfo;
  hs::ByteWriter w(out, f::kSize);
  w.zeros(f::kSize);
  putI32(w, f::type, in.type);
  putI32(w, f::present, in.present);
  putI32(w, f::valid, in.valid);
  putBytes(w, f::hash, in.hash);
  putI32(w, f::hashLen, in.hashLen);
  putBytes(w, f::subject, in.subject);
  putI32(w, f::subjectLen, in.subjectLen);
  putBytes(w, f::issuer, in.issuer);
  putI32(w, f::issuerLen, in.issuerLen);
  putBytes(w, f::serial, in.serial);
  putI32(w, f::serialLen, in.serialLen);
  w.u32leAt(f::notBefore.offset, in.notBefore);
  w.u32leAt(f::notAfter.offset, in.notAfter);
}

void secRec_encode(const EnrpServerInfo& in, uint8_t* out) {
  namespace f = secrec::enrpserver;
  hs::ByteWriter w(out, f::kSize);
  w.zeros(f::kSize);
  putText(w, f::ipAddress, in.ipAddress);
  putText(w, f::dnsName, in.dnsName);
  putI32(w, f::port, in.port);
  putI32(w, f::priority, in.priority);
  putI32(w, f::valid, in.valid);
}

void secRec_encode(const EnrpStatusInfo& in, uint8_t* out) {
  namespace f = secrec::enrpstatus;
  hs::ByteWriter w(out, f::kSize);
  w.zeros(f::kSize);
  putText(w, f::serverIp, in.serverIp);
  putI32(w, f::status, in.status);
  putI32(w, f::endReason, in.endReason);
}
