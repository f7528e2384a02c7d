// The error queue: the engine's reason and function texts, loaded once into
// libcrypto's error strings, and the calls that queue and read errors.
#include <openssl/err.h>

#include <string>
#include <vector>

#include "ssl_locl.h"

namespace {

int g_errlib = 0;

struct ReasonText {
  int reason;
  const char* text;
};

const ReasonText kReasons[] = {
#define SSL_REASON_TEXT(name, number, text) {SSL_R_##name, text},
    SSL_REASON_LIST(SSL_REASON_TEXT)
#undef SSL_REASON_TEXT
};

const ReasonText kAlertTexts[] = {
    {SSL_AD_CLOSE_NOTIFY, "close notify"},
    {SSL_AD_UNEXPECTED_MESSAGE, "unexpected message"},
    {SSL_AD_BAD_RECORD_MAC, "bad record mac"},
    {SSL_AD_DECRYPTION_FAILED, "decryption failed"},
    {SSL_AD_RECORD_OVERFLOW, "record overflow"},
    {SSL_AD_DECOMPRESSION_FAILURE, "decompression failure"},
    {SSL_AD_HANDSHAKE_FAILURE, "handshake failure"},
    {SSL_AD_NO_CERTIFICATE, "no certificate"},
    {SSL_AD_BAD_CERTIFICATE, "bad certificate"},
    {SSL_AD_UNSUPPORTED_CERTIFICATE, "unsupported certificate"},
    {SSL_AD_CERTIFICATE_REVOKED, "certificate revoked"},
    {SSL_AD_CERTIFICATE_EXPIRED, "certificate expired"},
    {SSL_AD_CERTIFICATE_UNKNOWN, "certificate unknown"},
    {SSL_AD_ILLEGAL_PARAMETER, "illegal parameter"},
    {SSL_AD_UNKNOWN_CA, "unknown ca"},
    {SSL_AD_ACCESS_DENIED, "access denied"},
    {SSL_AD_DECODE_ERROR, "decode error"},
    {SSL_AD_DECRYPT_ERROR, "decrypt error"},
    {SSL_AD_EXPORT_RESTRICTION, "export restriction"},
    {SSL_AD_PROTOCOL_VERSION, "protocol version"},
    {SSL_AD_INSUFFICIENT_SECURITY, "insufficient security"},
    {SSL_AD_INTERNAL_ERROR, "internal error"},
    {SSL_AD_USER_CANCELLED, "user cancelled"},
    {SSL_AD_NO_RENEGOTIATION, "no renegotiation"},
};

const char* const kFuncNames[] = {
    "",
    "SSL3_GET_RECORD",
    "SSL3_READ_BYTES",
    "SSL3_WRITE_BYTES",
    "SSL3_GET_MESSAGE",
    "SSL3_GET_FINISHED",
    "SSL3_CONNECT",
    "SSL3_ACCEPT",
    "SSL3_CLIENT_HELLO",
    "SSL3_GET_SERVER_HELLO",
    "SSL3_GET_SERVER_CERTIFICATE",
    "SSL3_GET_KEY_EXCHANGE",
    "SSL3_GET_CERTIFICATE_REQUEST",
    "SSL3_GET_SERVER_DONE",
    "SSL3_SEND_CLIENT_CERTIFICATE",
    "SSL3_SEND_CLIENT_KEY_EXCHANGE",
    "SSL3_SEND_CLIENT_VERIFY",
    "SSL3_GET_CLIENT_HELLO",
    "SSL3_SEND_SERVER_HELLO",
    "SSL3_SEND_SERVER_CERTIFICATE",
    "SSL3_SEND_SERVER_KEY_EXCHANGE",
    "SSL3_GET_CLIENT_CERTIFICATE",
    "SSL3_GET_CLIENT_KEY_EXCHANGE",
    "SSL3_GET_CERT_VERIFY",
    "TLS1_SETUP_KEY_BLOCK",
    "TLS1_CHANGE_CIPHER_STATE",
    "TLS1_ENC",
    "SSL_CTX_NEW",
    "SSL_NEW",
    "SSL_CIPHER_LIST",
    "SSL_CTX_USE_CERTIFICATE",
    "SSL_CTX_USE_PRIVATEKEY",
    "SSL_VERIFY_CERT_CHAIN",
    "SSL_READ",
    "SSL_WRITE",
    "SSL3_CHECK_CERT_AND_ALGORITHM",
};

std::vector<ERR_STRING_DATA> g_strings;
std::vector<std::string> g_alert_strings;

}  // namespace

void ssl_load_error_strings() {
  g_errlib = ERR_get_next_error_library();
  g_strings.push_back({ERR_PACK(g_errlib, 0, 0), "TLS engine routines"});
  for (const ReasonText& r : kReasons)
    g_strings.push_back({ERR_PACK(g_errlib, 0, r.reason), r.text});
  g_alert_strings.reserve(sizeof kAlertTexts / sizeof kAlertTexts[0]);
  for (const ReasonText& a : kAlertTexts) {
    g_alert_strings.push_back(std::string(a.reason == 0 ? "sslv3" : "tlsv1") + " alert " + a.text);
    g_strings.push_back(
        {ERR_PACK(g_errlib, 0, SSL_R_PEER_ALERT_BASE + a.reason), g_alert_strings.back().c_str()});
  }
  g_strings.push_back({0, nullptr});
  ERR_load_strings(g_errlib, g_strings.data());
}

int SSL_error_library() {
  SSL_library_init();
  return g_errlib;
}

const char* SSL_reason_text(int reason) {
  for (const ReasonText& r : kReasons)
    if (r.reason == reason) return r.text;
  return nullptr;
}

int SSL_error_reason(unsigned long error) {
  if (error == 0 || static_cast<int>(ERR_GET_LIB(error)) != SSL_error_library()) return -1;
  const int reason = ERR_GET_REASON(error);
  return SSL_reason_text(reason) ? reason : -1;
}

void ssl_put_error(int func, int reason, const char* file, int line) {
  SSL_library_init();
  const int nf = sizeof kFuncNames / sizeof kFuncNames[0];
  ERR_new();
  ERR_set_debug(file, line, (func > 0 && func < nf) ? kFuncNames[func] : "");
  ERR_set_error(g_errlib, reason, nullptr);
}
