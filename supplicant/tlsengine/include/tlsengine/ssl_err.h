// The engine's failure reasons: one list of name, number and text. It makes
// the SSL_R_ names, the texts loaded into libcrypto's error strings and the
// lookup callers use to read a queued error. Where OpenSSL has a reason, its
// number is OpenSSL's (the layer above maps those numbers to its failure
// codes); the engine's own sit at 1300 and above. A fatal alert received from
// the peer is queued as 1000 + its description.
#pragma once

// X(name, number, text)
#define SSL_REASON_LIST(X)                                                               \
  /* raised by the engine */                                                             \
  X(BN_LIB, 3, "BN lib")                                                                 \
  X(RSA_LIB, 4, "RSA lib")                                                               \
  X(DH_LIB, 5, "DH lib")                                                                 \
  X(DSA_LIB, 10, "DSA lib")                                                              \
  X(X509_LIB, 11, "X509 lib")                                                            \
  X(MALLOC_FAILURE, 65, "malloc failure")                                                \
  X(INTERNAL_ERROR, 68, "internal error")                                                \
  X(BAD_CHANGE_CIPHER_SPEC, 103, "bad change cipher spec")                               \
  X(BAD_DH_G_LENGTH, 108, "bad dh g length")                                             \
  X(BAD_DH_PUB_KEY_LENGTH, 109, "bad dh pub key length")                                 \
  X(BAD_DH_P_LENGTH, 110, "bad dh p length")                                             \
  X(BAD_DIGEST_LENGTH, 111, "bad digest length")                                         \
  X(BAD_MAC_DECODE, 113, "bad mac decode")                                               \
  X(BAD_MESSAGE_TYPE, 114, "bad message type")                                           \
  X(BAD_PACKET_LENGTH, 115, "bad packet length")                                         \
  X(BAD_PROTOCOL_VERSION_NUMBER, 116, "bad protocol version number")                     \
  X(BAD_RSA_DECRYPT, 118, "bad rsa decrypt")                                             \
  X(BAD_RSA_ENCRYPT, 119, "bad rsa encrypt")                                             \
  X(BAD_SIGNATURE, 123, "bad signature")                                                 \
  X(CCS_RECEIVED_EARLY, 133, "ccs received early")                                       \
  X(CERTIFICATE_VERIFY_FAILED, 134, "certificate verify failed")                         \
  X(CERT_LENGTH_MISMATCH, 135, "cert length mismatch")                                   \
  X(DATA_LENGTH_TOO_LONG, 146, "data length too long")                                   \
  X(DECRYPTION_FAILED, 147, "decryption failed")                                         \
  X(DIGEST_CHECK_FAILED, 149, "digest check failed")                                     \
  X(ENCRYPTED_LENGTH_TOO_LONG, 150, "encrypted length too long")                         \
  X(EXCESSIVE_MESSAGE_SIZE, 152, "excessive message size")                               \
  X(EXTRA_DATA_IN_MESSAGE, 153, "extra data in message")                                 \
  X(LENGTH_MISMATCH, 159, "length mismatch")                                             \
  X(LENGTH_TOO_SHORT, 160, "length too short")                                           \
  X(LIBRARY_HAS_NO_CIPHERS, 161, "library has no ciphers")                               \
  X(MISSING_DH_KEY, 163, "missing dh key")                                               \
  X(MISSING_RSA_CERTIFICATE, 168, "missing rsa certificate")                             \
  X(MISSING_TMP_DH_KEY, 171, "missing tmp dh key")                                       \
  X(MISSING_TMP_RSA_KEY, 172, "missing tmp rsa key")                                     \
  X(NO_CERTIFICATES_RETURNED, 176, "no certificates returned")                           \
  X(NO_CERTIFICATE_RETURNED, 178, "no certificate returned")                             \
  X(NO_CIPHERS_PASSED, 182, "no ciphers passed")                                         \
  X(NO_CIPHERS_SPECIFIED, 183, "no ciphers specified")                                   \
  X(NO_COMPRESSION_SPECIFIED, 187, "no compression specified")                           \
  X(NO_SHARED_CIPHER, 193, "no shared cipher")                                           \
  X(RECORD_TOO_LARGE, 198, "packet length too long")                                     \
  X(PEER_DID_NOT_RETURN_A_CERTIFICATE, 199, "peer did not return a certificate")         \
  X(REQUIRED_CIPHER_MISSING, 215, "required cipher missing")                             \
  X(UNEXPECTED_MESSAGE, 244, "unexpected message")                                       \
  X(UNEXPECTED_RECORD, 245, "unexpected record")                                         \
  X(UNKNOWN_ALERT_TYPE, 246, "unknown alert type")                                       \
  X(UNKNOWN_CIPHER_RETURNED, 248, "unknown cipher returned")                             \
  X(UNKNOWN_CERTIFICATE_TYPE, 251, "unknown pkey type")                                  \
  X(WRONG_MESSAGE_TYPE, 262, "wrong message type")                                       \
  X(WRONG_SIGNATURE_LENGTH, 264, "wrong signature length")                               \
  X(WRONG_VERSION_NUMBER, 266, "wrong ssl version")                                      \
  X(ATTEMPT_TO_REUSE_SESSION_IN_DIFFERENT_CONTEXT, 272,                                  \
    "attempt to reuse session in different context")                                     \
  X(BAD_ALERT_RECORD, 1300, "bad alert record")                                          \
  X(BAD_DECOMPRESSION, 1301, "bad decompression")                                        \
  X(BAD_LENGTH, 1302, "bad length")                                                      \
  X(BAD_SSL_SESSION_ID_LENGTH, 1303, "bad ssl session id length")                        \
  X(BAD_WRITE_RETRY, 1304, "bad write retry")                                            \
  X(CIPHER_CODE_WRONG_LENGTH, 1305, "cipher code wrong length")                          \
  X(HTTP_REQUEST, 1306, "http request")                                                  \
  X(NO_CIPHER_MATCH, 1307, "no cipher match")                                            \
  X(NO_PRIVATE_KEY_ASSIGNED, 1308, "no private key assigned")                            \
  X(NULL_SSL_CTX, 1309, "null ssl ctx")                                                  \
  X(PEER_ERROR, 1310, "peer error")                                                      \
  X(RECORD_LENGTH_MISMATCH, 1311, "record length mismatch")                              \
  X(SSL_HANDSHAKE_FAILURE, 1312, "ssl handshake failure")                                \
  X(SSLV3_ALERT_PEER_FATAL, 1313, "sslv3 alert peer fatal")                              \
  X(TLSV1_ALERT_RECEIVED, 1314, "tlsv1 alert received")                                  \
  X(UNKNOWN_PROTOCOL, 1315, "unknown protocol")                                          \
  X(UNSUPPORTED_PROTOCOL, 1316, "unsupported protocol")                                  \
  X(PROTOCOL_IS_SHUTDOWN, 1317, "protocol is shutdown")                                  \
  X(UNINITIALIZED, 1318, "uninitialized")                                                \
  X(NO_RENEGOTIATION, 1319, "no renegotiation")                                          \
  X(BAD_CHECKSUM, 1320, "bad checksum")                                                  \
  /* OpenSSL reasons the engine does not raise, named for the failure tables above it */ \
  X(EVP_LIB, 6, "EVP lib")                                                               \
  X(BUF_LIB, 7, "BUF lib")                                                               \
  X(PEM_LIB, 9, "PEM lib")                                                               \
  X(ASN1_LIB, 13, "ASN1 lib")                                                            \
  X(APP_DATA_IN_HANDSHAKE, 100, "app data in handshake")                                 \
  X(BAD_HELLO_REQUEST, 105, "bad hello request")                                         \
  X(BAD_DSA_SIGNATURE, 112, "bad dsa signature")                                         \
  X(BAD_RSA_E_LENGTH, 120, "bad rsa e length")                                           \
  X(BAD_RSA_MODULUS_LENGTH, 121, "bad rsa modulus length")                               \
  X(BAD_RSA_SIGNATURE, 122, "bad rsa signature")                                         \
  X(BLOCK_CIPHER_PAD_IS_WRONG, 129, "block cipher pad is wrong")                         \
  X(CA_DN_LENGTH_MISMATCH, 131, "ca dn length mismatch")                                 \
  X(CA_DN_TOO_LONG, 132, "ca dn too long")                                               \
  X(COMPRESSED_LENGTH_TOO_LONG, 140, "compressed length too long")                       \
  X(DATA_BETWEEN_CCS_AND_FINISHED, 145, "data between ccs and finished")                 \
  X(GOT_A_FIN_BEFORE_A_CCS, 154, "got a fin before a ccs")                               \
  X(MISSING_DH_DSA_CERT, 162, "missing dh dsa cert")                                     \
  X(MISSING_DH_RSA_CERT, 164, "missing dh rsa cert")                                     \
  X(MISSING_DSA_SIGNING_CERT, 165, "missing dsa signing cert")                           \
  X(MISSING_EXPORT_TMP_DH_KEY, 166, "missing export tmp dh key")                         \
  X(MISSING_EXPORT_TMP_RSA_KEY, 167, "missing export tmp rsa key")                       \
  X(MISSING_RSA_ENCRYPTING_CERT, 169, "missing rsa encrypting cert")                     \
  X(MISSING_RSA_SIGNING_CERT, 170, "missing rsa signing cert")                           \
  X(MISSING_TMP_RSA_PKEY, 173, "missing tmp rsa pkey")                                   \
  X(MISSING_VERIFY_MESSAGE, 174, "missing verify message")                               \
  X(NO_CLIENT_CERT_RECEIVED, 186, "no client cert received")                             \
  X(OLD_SESSION_CIPHER_NOT_RETURNED, 197, "old session cipher not returned")             \
  X(PRE_MAC_LENGTH_TOO_LONG, 205, "pre mac length too long")                             \
  X(SIGNATURE_FOR_NON_SIGNING_CERTIFICATE, 220, "signature for non signing certificate") \
  X(SSL3_SESSION_ID_TOO_SHORT, 222, "ssl3 session id too short")                         \
  X(TLS_CLIENT_CERT_REQ_WITH_ANON_CIPHER, 232, "tls client cert req with anon cipher")   \
  X(TLS_PEER_DID_NOT_RESPOND_WITH_CERTIFICATE_LIST, 233,                                 \
    "tls peer did not respond with certificate list")                                    \
  X(UNABLE_TO_DECODE_DH_CERTS, 236, "unable to decode dh certs")                         \
  X(UNABLE_TO_FIND_DH_PARAMETERS, 238, "unable to find dh parameters")                   \
  X(UNKNOWN_CIPHER_TYPE, 249, "unknown cipher type")                                     \
  X(UNKNOWN_KEY_EXCHANGE_TYPE, 250, "unknown key exchange type")                         \
  X(UNSUPPORTED_COMPRESSION_ALGORITHM, 257, "unsupported compression algorithm")         \
  X(WRONG_CIPHER_RETURNED, 261, "wrong cipher returned")                                 \
  X(ERROR_GENERATING_TMP_RSA_KEY, 1092, "error generating tmp rsa key")

enum SslReason : int {
#define SSL_REASON_ENUM(name, number, text) SSL_R_##name = number,
  SSL_REASON_LIST(SSL_REASON_ENUM)
#undef SSL_REASON_ENUM
};

// Reason of a fatal alert received from the peer.
#define SSL_R_PEER_ALERT_BASE 1000

// The text of a listed reason, or null.
const char* SSL_reason_text(int reason);
// The listed reason of a queued error the engine raised; -1 for an error of
// another library or one outside the list (a peer's alert).
int SSL_error_reason(unsigned long error);
