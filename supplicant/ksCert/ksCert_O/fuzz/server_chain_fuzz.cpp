// libFuzzer entry: a server's certificate chain through the chain engine, then every field
// reader of each certificate of the chain. Input: a byte with the usage (bits 0-1) and whether
// the last certificate also goes into the root store (bit 2), then DER certificates, each
// after a 16-bit length: the first is the end certificate.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KsCertLib.h"

namespace {

dcfComPtr<IKsCertLib>& library() {
  // The engine has no directory stores: its roots are the input's.
  static dcfComPtr<IKsCertLib>* lib = [] {
    dcfComPtr<CComObject<CKsCertLib>> made;
    dcfCreateInstance<CKsCertLib>(made);
    return new dcfComPtr<IKsCertLib>(made->AsLib());
  }();
  return *lib;
}

void readFields(IKsCert* cert) {
  byte hash[64];
  int32_t size = 0;
  cert->get_Hash(hash, sizeof hash, &size);
  for (int32_t usage = 0; usage < 4; ++usage) {
    int16_t valid = 0;
    cert->IsValidForUsage(usage, &valid);
  }
  std::vector<byte> blob(4096);
  for (int32_t field = 0; field <= 20; ++field) {
    pincChar* text = nullptr;
    if (cert->get_Field(field, &text) == S_OK && text != nullptr) pincStringLen(text);
    pincFreeString(text);
    int32_t number = 0;
    cert->get_FieldNumber(field, &number);
    cert->get_FieldBlob(field, nullptr, 0, &size);
    cert->get_FieldBlob(field, blob.data(), static_cast<uint32_t>(blob.size()), &size);
    cert->get_FieldBlob(field, blob.data(), 3, &size);
  }
  int16_t has = 0;
  cert->get_HasPrivateKey(&has);
  cert->ExportCert(KS_CERT_EXPORT_FORMAT_DER, nullptr, 0, blob.data(),
                   static_cast<uint32_t>(blob.size()), &size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  dcfComPtr<IKsCertLib>& lib = library();
  std::vector<std::vector<byte>> certs;
  size_t pos = 1;
  while (pos + 2 <= size && certs.size() < 8) {
    size_t n = size_t(data[pos]) << 8 | data[pos + 1];
    pos += 2;
    if (n > size - pos) n = size - pos;
    certs.emplace_back(data + pos, data + pos + n);
    pos += n;
  }
  if (certs.empty()) return 0;

  dcfComPtr<IKsCertChainEngine> engine;
  if (lib->CreateCertChainEngine(nullptr, &engine) != S_OK) return 0;
  if (data[0] & 4) {
    dcfComPtr<IKsCertStore> roots;
    if (lib->OpenCertStore(nullptr, 0, nullptr, &roots) == S_OK) {
      int16_t added = 0;
      roots->AddEncodedCert(certs.back().data(), static_cast<uint32_t>(certs.back().size()), 0,
                            &added);
      engine->put_RootStore(roots.Get());
    }
  }
  dcfComPtr<IKsCertChainValidation> validation;
  if (engine->CreateValidation(&validation) != S_OK) return 0;
  int16_t flag = 0;
  validation->SetEndCert(certs[0].data(), static_cast<uint32_t>(certs[0].size()), &flag);
  for (size_t i = 1; i < certs.size(); ++i)
    validation->AddCert(certs[i].data(), static_cast<uint32_t>(certs[i].size()), &flag);
  dcfComPtr<IKsCertChain> chain;
  if (validation->CreateChain(data[0] & 3, &chain) != S_OK || !chain) return 0;
  uint32_t trust = 0;
  chain->get_Trust(&trust);
  int32_t count = 0;
  chain->get_NumCerts(&count);
  for (int32_t i = -1; i <= count; ++i) {
    byte hash[20];
    uint32_t length = 0;
    chain->get_CertHash(i, hash, sizeof hash, &length);
    dcfComPtr<IKsCert> cert;
    if (chain->get_Cert(i, &cert) == S_OK && cert) readFields(cert.Get());
  }
  return 0;
}
