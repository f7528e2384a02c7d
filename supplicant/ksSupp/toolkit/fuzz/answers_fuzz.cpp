// libFuzzer entry: the application's answers to every question record, from arbitrary bytes.
// The callback overwrites the record's fields from byte 16 with input bytes and registers answer
// blocks of input-chosen contents and lengths at input-chosen offsets; the link's readers must
// take only what a registered block holds, whatever the length words claim.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hs/bytes.h"
#include "ksSuppLinkImp.h"
#include "ksSuppToolkit.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

int Answer(void* user, uint8_t* record) {
  Input& in = *static_cast<Input*>(user);
  const uint32_t length = hs::ByteReader(record, 4).u32leAt(0);
  hs::ByteWriter w(record, length);
  for (uint32_t i = 16; i < length; ++i) record[i] = in.Byte();
  // Up to three heap answers, each placed at a word offset with its own length word.
  const int blocks = in.Byte() % 4;
  for (int b = 0; b < blocks; ++b) {
    const uint32_t offset = 16 + 4 * (in.Byte() % ((length - 16) / 4));
    const uint32_t n = in.Byte() % 48;
    void* block = nullptr;
    KSSTK_Allocate(n, &block);
    for (uint32_t i = 0; i < n; ++i) static_cast<uint8_t*>(block)[i] = in.Byte();
    const uint32_t word = block != nullptr ? KSSTK_RECORD_RegisterAnswer(block, n) : 0;
    if (word == 0) {
      KSSTK_Free(block);
      continue;
    }
    w.u32leAt(offset, word);
    if (offset + 8 <= length && (in.Byte() & 1)) w.u32leAt(offset + 4, in.Byte() * 3u);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  ksSuppLinkSynchronous link;
  link.SetCallback(Answer, &in);
  const byte target[6] = {2, 1, 2, 3, 4, 5};
  const byte* t = in.Byte() & 1 ? target : nullptr;
  char a[16], b[16];
  link.GetPassword(t, a, sizeof a);
  link.GetNewCredentials(t, "change", a, sizeof a, b, sizeof b);
  dcfSecurePrimitiveArray bytes, out;
  link.GetTokenResponse(t, "challenge", bytes);
  const byte der[3] = {0x30, 0x01, 0x00};
  KS_CERT_BLOB blob{der, 3};
  link.ValidateServerChain(t, nullptr, &blob, 1);
  const byte hash[20] = {};
  link.GetCertificateKeyPassword(hash, a, sizeof a);
  byte signature[64];
  int signatureLength = 0;
  link.SignWithCertificate(t, 114, 0, hash, hash, 20, hash, 20, signature, sizeof signature,
                           &signatureLength);
  dcfSecureCharString text;
  uint32_t result = 0;
  link.GetSubscriberString(t, 18, 1, text, &result);
  link.RunSubscriberAlgorithm(t, 18, &bytes, &out, &result);
  link.GetSubscriberValue(t, 23, &out, &result);
  const byte id[4] = {1, 2, 3, 4};
  link.FindPac(t, "user", "info", id, 4, out);
  return 0;
}
