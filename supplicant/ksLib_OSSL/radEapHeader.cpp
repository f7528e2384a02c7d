#include "radEapHeader.h"

bool eapParseHeader(const byte* packet, uint32_t length, uint8_t* code, uint8_t* identifier,
                    uint16_t* eapLength) {
  if (packet == nullptr || length < 4) return false;
  const uint16_t n = dcfBigEndian16::Get(packet + 2);
  if (n > length) return false;
  *code = packet[0];
  *identifier = packet[1];
  *eapLength = n;
  return true;
}

bool eapParsePacket(const byte* packet, uint32_t length, uint8_t* code, uint8_t* identifier,
                    uint16_t* eapLength, uint8_t* type, const byte** data, uint32_t* dataLength) {
  if (!eapParseHeader(packet, length, code, identifier, eapLength)) return false;
  if (*code == radEapDefs::EAP_CODE_REQUEST || *code == radEapDefs::EAP_CODE_RESPONSE) {
    if (*eapLength <= 4) return false;
    *type = packet[4];
    *data = packet + 5;
    *dataLength = *eapLength - 5u;
  } else {
    // A Length below the header itself claims no data.
    *type = 0;
    *data = packet + 4;
    *dataLength = *eapLength >= 4 ? *eapLength - 4u : 0;
  }
  return true;
}
