// The EAPOL-Key frame of the WPA and RSN handshakes (4-byte EAPOL header included) and its
// key information bits. Multi-byte fields are big-endian, the RSC least significant byte first.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"

struct ksEapolDefs {
  enum : uint32_t {
    OFF_EAPOL_VERSION = 0,
    OFF_PACKET_TYPE = 1,
    OFF_BODY_LENGTH = 2,
    OFF_DESCRIPTOR_TYPE = 4,
    OFF_KEY_INFO = 5,
    OFF_KEY_LENGTH = 7,
    OFF_REPLAY_COUNTER = 9,
    OFF_NONCE = 17,
    OFF_IV = 49,
    OFF_RSC = 65,
    OFF_RESERVED = 73,
    OFF_MIC = 81,
    OFF_KEY_DATA_LENGTH = 97,
    OFF_KEY_DATA = 99,
    EAPOL_KEY_HEADER_SIZE = 99
  };
  enum : uint8_t { EAPOL_PACKET_KEY = 3, DESCRIPTOR_RSN = 2, DESCRIPTOR_WPA = 254 };
  enum : uint16_t {
    KI_VERSION_MASK = 0x0007,
    KI_PAIRWISE = 0x0008,
    KI_KEY_INDEX_MASK = 0x0030,
    KI_INSTALL = 0x0040,
    KI_ACK = 0x0080,
    KI_MIC = 0x0100,
    KI_SECURE = 0x0200,
    KI_ERROR = 0x0400,
    KI_REQUEST = 0x0800,
    KI_ENCRYPTED_KEY_DATA = 0x1000
  };
};

// A received frame's fields, read through the byte reader; pointers into the frame.
struct ksEapolKeyFrame {
  const byte* frame = nullptr;
  uint32_t length = 0;
  uint8_t eapolVersion = 0;
  uint8_t descriptorType = 0;
  uint16_t keyInfo = 0;
  uint16_t keyLength = 0;
  uint64_t replayCounter = 0;
  const byte* nonce = nullptr;
  const byte* iv = nullptr;
  uint64_t rsc = 0;
  uint16_t keyDataLength = 0;
  const byte* keyData = nullptr;

  uint32_t Version() const { return keyInfo & ksEapolDefs::KI_VERSION_MASK; }
};
