// The adapter operations. Every operation whose shape is not a C_ one is
// generated here from its line in operations.h; the others follow below.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "hs/bytes.h"
#include "wlanadapter/adapter.h"
#include "wlanadapter/oal.h"

namespace {

// Each operation's line, by name, for the hand-written ones.
#define WL_OPERATION_CONSTANT(slot, name, shape, code, a, b) \
  [[maybe_unused]] constexpr WL_OperationInfo k##name = {slot, #name, WL_Shape::shape, code, a, b};
WL_ADAPTER_OPERATIONS(WL_OPERATION_CONSTANT)
#undef WL_OPERATION_CONSTANT

const uint8_t* bytesOf(const void* p) {
  return static_cast<const uint8_t*>(p);
}

}  // namespace

// ---- Encodings shared by the operations ----

int32_t CWL_WLAN_AdapterAPI::setBytes(uint32_t code, const void* data, uint32_t size) {
  return Dispatch(code, data, size, nullptr, 0, nullptr);
}

int32_t CWL_WLAN_AdapterAPI::setValue(uint32_t code, uint32_t value) {
  uint8_t v[4];
  hs::storeU32le(v, value);
  return setBytes(code, v, sizeof v);
}

int32_t CWL_WLAN_AdapterAPI::get(uint32_t code, void* buffer, uint32_t size) {
  return Dispatch(code, nullptr, 0, buffer, size, nullptr);
}

int32_t CWL_WLAN_AdapterAPI::exchange(uint32_t code, void* buffer, uint32_t size) {
  return Dispatch(code, buffer, size, buffer, size, nullptr);
}

int32_t CWL_WLAN_AdapterAPI::queryBuffer(uint32_t code, uint32_t size, WL_BUFFER* result) {
  if (!result) return -1;
  result->data = nullptr;
  result->size = 0;
  void* buffer = std::calloc(size, 1);
  if (!buffer) return -1;
  uint32_t answered = 0;
  int32_t r = Dispatch(code, buffer, size, buffer, size, &answered);
  if (r == 0 && answered != 0) {
    result->data = buffer;
    result->size = size;
    return 0;
  }
  std::free(buffer);
  return -1;
}

int32_t CWL_WLAN_AdapterAPI::subCodeRequest(void* data, uint32_t length, uint32_t subCode) {
  constexpr uint32_t kRecordSize = 424, kSubCodeOffset = 420;
  if (length != 0 && !CheckBuffer(data, length)) return -1;
  if (length > kSubCodeOffset) return -1;
  uint8_t record[kRecordSize] = {};
  if (length) std::memcpy(record, data, length);
  record[kSubCodeOffset] = static_cast<uint8_t>(subCode);
  int32_t r = exchange(kSubCode204.code, record, kRecordSize);
  if (r == 0 && length) std::memcpy(data, record, length);
  return r;
}

// A text and its NUL; a null text sends the code alone; an empty one nothing.
int32_t CWL_WLAN_AdapterAPI::sendText(uint32_t code, const char* text, bool* sent) {
  if (text && !*text) return -1;
  *sent = true;
  if (!text) return setBytes(code, nullptr, 0);
  return setBytes(code, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

// ---- Generated operations ----

// clang-format off
#define WL_BODY_SET_VALUE(code, a, b) return setValue(code, value);
#define WL_BODY_SET_BYTE(code, a, b) uint8_t low = static_cast<uint8_t>(value); return setBytes(code, &low, 1);
#define WL_BODY_SET_CONST(code, a, b) return setValue(code, a);
#define WL_BODY_COMMAND(code, a, b) return Dispatch(code, nullptr, 0, nullptr, 0, nullptr);
#define WL_BODY_GET_NULL(code, a, b) if (!buffer) return -1; return get(code, buffer, a);
#define WL_BODY_GET_VALID(code, a, b) if (!CheckBuffer(buffer, a)) return -1; return get(code, buffer, a);
#define WL_BODY_GET_VALID_N(code, a, b) if (!CheckBuffer(buffer, size)) return -1; return get(code, buffer, size);
#define WL_BODY_GET_VALID_N16(code, a, b) uint32_t n = size & 0xFFFF; if (!CheckBuffer(buffer, n)) return -1; return get(code, buffer, n);
#define WL_BODY_GET_NOCHK(code, a, b) return get(code, buffer, a);
#define WL_BODY_GET_NOCHK_LOW8(code, a, b) return static_cast<uint8_t>(get(code, buffer, a));
#define WL_BODY_SET_BUF(code, a, b) return setBytes(code, buffer, a);
#define WL_BODY_SET_BUF_N16(code, a, b) return setBytes(code, buffer, size & 0xFFFF);
#define WL_BODY_SET_BUF_NULL(code, a, b) if (!buffer) return -1; return setBytes(code, buffer, a);
#define WL_BODY_SET_BUF_VALID(code, a, b) if (!CheckBuffer(buffer, a)) return -1; return setBytes(code, buffer, b);
#define WL_BODY_SET_BUF_VALID_N(code, a, b) if (!CheckBuffer(buffer, size)) return -1; return setBytes(code, buffer, size);
#define WL_BODY_SET_BUF_VALID_SN(code, a, b) if (!CheckBuffer(buffer, size)) return -1; return setBytes(code, buffer, size);
#define WL_BODY_EXCH(code, a, b) return exchange(code, buffer, a);
#define WL_BODY_EXCH_VALID(code, a, b) if (!CheckBuffer(buffer, a)) return -1; return exchange(code, buffer, a);
#define WL_BODY_EXCH_WORD0(code, a, b) if (!buffer) return -1; return exchange(code, buffer, hs::loadU32le(bytesOf(buffer)));
#define WL_BODY_SET_LEN16_AT2(code, a, b) if (!record) return -1; \
  uint32_t n = hs::loadU16le(bytesOf(record) + 2) + 4u; return setBytes(code, record, n) == 0 ? 0 : -1;
#define WL_BODY_SET_LEN32_AT2(code, a, b) if (!record) return -1; \
  uint64_t n = uint64_t{hs::loadU32le(bytesOf(record) + 2)} + 4u; if (n > 0xFFFFFFFFu) return -1; \
  return setBytes(code, record, static_cast<uint32_t>(n)) == 0 ? 0 : -1;
#define WL_BODY_GET_BLOCK(code, a, b) return get(code, buffer, a) == 0 ? 0 : -1;
#define WL_BODY_REC3_SET(code, a, b) uint8_t rec[12]; hs::ByteWriter w(rec, sizeof rec); \
  w.u32le(4); w.u32le(first); w.u32le(second); return setBytes(code, rec, sizeof rec);
#define WL_BODY_REC3_EXCH(code, a, b) if (!result) return -1; uint8_t rec[12]; hs::ByteWriter w(rec, sizeof rec); \
  w.u32le(4); w.u32le(value); w.u32le(0); int32_t r = exchange(code, rec, sizeof rec); \
  *result = hs::loadU32le(rec + 8); return r;
#define WL_BODY_VALUE_TO_BUF_VALID(code, a, b) if (!CheckBuffer(buffer, a)) return -1; uint8_t v[4]; \
  hs::storeU32le(v, value); return Dispatch(code, v, sizeof v, buffer, a, nullptr);
#define WL_BODY_VALUE_TO_BUF_NULL(code, a, b) if (!buffer) return -1; uint8_t v[4]; \
  hs::storeU32le(v, value); return Dispatch(code, v, sizeof v, buffer, a, nullptr);
#define WL_BODY_CONST_TO_BUF(code, a, b) uint8_t v[4]; hs::storeU32le(v, a); \
  return Dispatch(code, v, sizeof v, buffer, b, nullptr);
#define WL_BODY_SUBCODE_BUF(code, a, b) return subCodeRequest(buffer, a, b);
#define WL_BODY_SUBCODE_VALUE(code, a, b) uint8_t v[4]; hs::storeU32le(v, value); return subCodeRequest(v, a, b);
#define WL_BODY_SUBCODE_NONE(code, a, b) return subCodeRequest(nullptr, 0, b);
#define WL_BODY_QUERY_BUFFER(code, a, b) return queryBuffer(code, a, result);
#define WL_BODY_RECORD101(code, a, b) return setBytes(code, record.bytes, a);
// clang-format on

#define WL_GENERATED(name, shape, code, a, b)            \
  int32_t CWL_WLAN_AdapterAPI::name(WL_PARAMS_##shape) { \
    WL_BODY_##shape(code, a, b)                          \
  }
#define WL_HAND_WRITTEN(name, shape, code, a, b)
#define WL_DEFINE_SET_VALUE WL_GENERATED
#define WL_DEFINE_SET_BYTE WL_GENERATED
#define WL_DEFINE_SET_CONST WL_GENERATED
#define WL_DEFINE_COMMAND WL_GENERATED
#define WL_DEFINE_GET_NULL WL_GENERATED
#define WL_DEFINE_GET_VALID WL_GENERATED
#define WL_DEFINE_GET_VALID_N WL_GENERATED
#define WL_DEFINE_GET_VALID_N16 WL_GENERATED
#define WL_DEFINE_GET_NOCHK WL_GENERATED
#define WL_DEFINE_GET_NOCHK_LOW8 WL_GENERATED
#define WL_DEFINE_SET_BUF WL_GENERATED
#define WL_DEFINE_SET_BUF_N16 WL_GENERATED
#define WL_DEFINE_SET_BUF_NULL WL_GENERATED
#define WL_DEFINE_SET_BUF_VALID WL_GENERATED
#define WL_DEFINE_SET_BUF_VALID_N WL_GENERATED
#define WL_DEFINE_SET_BUF_VALID_SN WL_GENERATED
#define WL_DEFINE_EXCH WL_GENERATED
#define WL_DEFINE_EXCH_VALID WL_GENERATED
#define WL_DEFINE_EXCH_WORD0 WL_GENERATED
#define WL_DEFINE_SET_LEN16_AT2 WL_GENERATED
#define WL_DEFINE_SET_LEN32_AT2 WL_GENERATED
#define WL_DEFINE_GET_BLOCK WL_GENERATED
#define WL_DEFINE_REC3_SET WL_GENERATED
#define WL_DEFINE_REC3_EXCH WL_GENERATED
#define WL_DEFINE_VALUE_TO_BUF_VALID WL_GENERATED
#define WL_DEFINE_VALUE_TO_BUF_NULL WL_GENERATED
#define WL_DEFINE_CONST_TO_BUF WL_GENERATED
#define WL_DEFINE_SUBCODE_BUF WL_GENERATED
#define WL_DEFINE_SUBCODE_VALUE WL_GENERATED
#define WL_DEFINE_SUBCODE_NONE WL_GENERATED
#define WL_DEFINE_QUERY_BUFFER WL_GENERATED
#define WL_DEFINE_RECORD101 WL_GENERATED
#define WL_DEFINE_C_RESULT WL_HAND_WRITTEN
#define WL_DEFINE_C_TEXT WL_HAND_WRITTEN
#define WL_DEFINE_C_NONE WL_HAND_WRITTEN
#define WL_DEFINE_C_VALUE WL_HAND_WRITTEN
#define WL_DEFINE_C_UNUSED WL_HAND_WRITTEN
#define WL_DEFINE_C_CREDENTIALS WL_HAND_WRITTEN
#define WL_DEFINE_C_HASH WL_HAND_WRITTEN
#define WL_DEFINE_C_CERTIFICATE WL_HAND_WRITTEN
#define WL_DEFINE_C_BUFFER WL_HAND_WRITTEN
#define WL_DEFINE_C_REGISTRATION WL_HAND_WRITTEN
#define WL_DEFINE_C_FRAME WL_HAND_WRITTEN
#define WL_DEFINE_C_BUF_COUNT WL_HAND_WRITTEN
#define WL_DEFINE_C_POLL WL_HAND_WRITTEN

#define WL_DEFINE(slot, name, shape, code, a, b) WL_DEFINE_##shape(name, shape, code, a, b)
WL_ADAPTER_OPERATIONS(WL_DEFINE)
#undef WL_DEFINE

// ---- Hand-written operations ----

int32_t CWL_WLAN_AdapterAPI::QueryApiVersion(uint32_t* result) {
  if (!result) return -1;
  *result = WL_API_VERSION;
  return 0;
}

int32_t CWL_WLAN_AdapterAPI::QueryDriverState(uint32_t* result) {
  // Driver states 0 to 10 as the handset counts them (4: associated).
  static constexpr uint8_t kMapped[11] = {0, 1, 2, 3, 4, 4, 5, 4, 0, 4, 4};
  if (!result) return -1;
  *result = 0;
  uint8_t word[4] = {};
  int32_t r = get(kQueryDriverState.code, word, sizeof word);
  if (r == 0) *result = hs::loadU32le(word);
  uint8_t low = static_cast<uint8_t>(*result);
  if (low <= 10) *result = kMapped[low];
  return r;
}

int32_t CWL_WLAN_AdapterAPI::QueryEncryption(uint32_t* result) {
  if (!CheckBuffer(result, 4)) return -4;
  uint8_t word[4] = {};
  int32_t r = get(kQueryEncryption.code, word, sizeof word);
  if (r != 0) return r;
  switch (hs::loadU32le(word)) {
    case 0:
      *result = 1;
      break;
    case 1:
      *result = 0;
      break;
    case 4:
      *result = 2;
      break;
    case 6:
      *result = 3;
      break;
    default:
      return -1;
  }
  return r;
}

int32_t CWL_WLAN_AdapterAPI::SetSsid(const char* text) {
  if (!text || !options_) return -1;
  uint8_t record[36] = {};
  uint32_t n = static_cast<uint32_t>(strnlen(text, 32));
  hs::ByteWriter w(record, sizeof record);
  w.u32le(n);
  w.bytes(text, n);
  return setBytes(kSetSsid.code, record, sizeof record);
}

int32_t CWL_WLAN_AdapterAPI::SetPassphrase(const char* text) {
  bool sent = false;
  int32_t r = sendText(kSetPassphrase.code, text, &sent);
  return sent ? r : -1;
}

int32_t CWL_WLAN_AdapterAPI::SetUserCredentials(const char* userName, const char* password) {
  bool sent = false;
  int32_t r = -1, last = -1;
  r = sendText(kSetUserCredentials.code, userName, &sent);
  if (sent) last = r;
  sent = false;
  r = sendText(kSetUserCredentials.a, password, &sent);
  if (sent) last = r;
  return last;
}

int32_t CWL_WLAN_AdapterAPI::SetEapType(uint32_t value) {
  if (value == 0) return -1;
  return setValue(kSetEapType.code, value);
}

int32_t CWL_WLAN_AdapterAPI::SetEncryption(uint32_t value) {
  uint32_t driver = value == 1 ? 0 : value == 2 ? 4 : value == 3 ? 6 : 1;
  return setValue(kSetEncryption.code, driver);
}

int32_t CWL_WLAN_AdapterAPI::SetClientCertificateHash(const void* hash, uint32_t value) {
  if (!CheckBuffer(hash, kSetClientCertificateHash.a)) return -4;
  std::vector<uint8_t> payload;
  try {
    payload.resize(4 + kSetClientCertificateHash.a);
  } catch (const std::bad_alloc&) {
    return -6;
  }
  hs::ByteWriter w(payload.data(), payload.size());
  w.u32le(value);
  w.bytes(hash, kSetClientCertificateHash.a);
  return setBytes(kSetClientCertificateHash.code, payload.data(),
                  static_cast<uint32_t>(payload.size()));
}

int32_t CWL_WLAN_AdapterAPI::SetClientCertificate(const char* path, uint32_t value,
                                                  const char* selector) {
  int32_t r = -4;
  if (path) {
    size_t n = std::strlen(path) + 1;
    std::vector<uint8_t> payload;
    try {
      payload.resize(4 + n);
    } catch (const std::bad_alloc&) {
      return -6;
    }
    hs::ByteWriter w(payload.data(), payload.size());
    w.u32le(value);
    w.bytes(path, n);
    r = setBytes(kSetClientCertificate.code, payload.data(), static_cast<uint32_t>(payload.size()));
  }
  if (selector)
    r = setBytes(kSetClientCertificate.a, selector,
                 static_cast<uint32_t>(std::strlen(selector) + 1));
  else
    r = setBytes(kSetClientCertificate.a, nullptr, 0);
  return r;
}

int32_t CWL_WLAN_AdapterAPI::AddWepKey(const void* record) {
  if (!CheckBuffer(record, kAddWepKey.a)) return -4;
  return setBytes(kAddWepKey.code, record, kAddWepKey.a);
}

int32_t CWL_WLAN_AdapterAPI::AddKey(const void* record) {
  if (!CheckBuffer(record, 4)) return -1;
  uint32_t n = hs::loadU32le(bytesOf(record));
  if (!CheckBuffer(record, n)) return -1;
  return setBytes(kAddKey.code, record, n);
}

int32_t CWL_WLAN_AdapterAPI::SetPmkidMap(const void* record) {
  if (!CheckBuffer(record, 4)) return -1;
  uint32_t n = hs::loadU32le(bytesOf(record));
  if (!CheckBuffer(record, n)) return -1;
  return setBytes(kSetPmkidMap.code, record, n);
}

int32_t CWL_WLAN_AdapterAPI::SendTkrmRequest(const void* record) {
  // The length word must be read, so a missing record is refused.
  if (!record) return -1;
  uint64_t n = uint64_t{hs::loadU32le(bytesOf(record) + 4)} + 8u;
  if (n > 0xFFFFFFFFu) return -1;
  return setBytes(kSendTkrmRequest.code, record, static_cast<uint32_t>(n));
}

int32_t CWL_WLAN_AdapterAPI::SendEapol(const void* frame, uint32_t length) {
  if (!frame || !CheckBuffer(frame, length)) return -1;
  return setBytes(kSendEapol.code, frame, length);
}

int32_t CWL_WLAN_AdapterAPI::QueryMode4x(uint32_t) {
  // The option store answers every option, "Mode4x" included, with 1.
  return 1;
}

int32_t CWL_WLAN_AdapterAPI::QueryCountedList58(void* buffer, uint32_t count) {
  uint64_t entries = uint64_t{count} * 4u;
  if (entries > 0xFFFEu - 4u || !CheckBuffer(buffer, static_cast<size_t>(entries))) return -4;
  std::vector<uint8_t> block;
  try {
    block.assign(static_cast<size_t>(entries) + 4, 0);
  } catch (const std::bad_alloc&) {
    return -6;
  }
  hs::storeU32le(block.data(), count);
  uint32_t answered = 0;
  int32_t r = Dispatch(kQueryCountedList58.code, nullptr, 0, block.data(),
                       static_cast<uint32_t>(block.size()), &answered);
  if (r != 0) return r;
  if (answered == 0) return -1;
  // The driver answers {count, entries}; the caller gets the entries.
  std::memcpy(buffer, block.data() + 4, static_cast<size_t>(entries));
  return 0;
}

int32_t CWL_WLAN_AdapterAPI::PollSubCode209(void* buffer) {
  constexpr uint32_t kRecordSize = 424, kSubCodeOffset = 420, kBusy = 42;
  if (!CheckBuffer(buffer, 12)) return -1;
  uint8_t record[kRecordSize] = {};
  std::memcpy(record, buffer, 12);
  record[kSubCodeOffset] = static_cast<uint8_t>(kPollSubCode209.b);
  int32_t r = exchange(kPollSubCode209.code, record, kRecordSize);
  if (r != 0) return r;
  uint32_t status;
  do {
    uint8_t word[4] = {};
    r = get(kPollSubCode209.a, word, sizeof word);
    if (r != 0) return r;
    status = hs::loadU32le(word);
    oal_->Sleep(100);
  } while (status == kBusy);
  return r;
}
