#include <cstring>

#include "kestraneEapClient.h"

uint32_t kestraneEapClientBase::CopyResponse(const kestraneEapPacket& packet, byte* buffer,
                                             uint32_t capacity, uint32_t* length) const {
  if (length != nullptr) *length = 0;
  if (buffer == nullptr || capacity < packet.GetSize()) return MakeStatus(kEapBufferTooSmall);
  if (packet.GetSize() > 0) memcpy(buffer, packet.GetData(), packet.GetSize());
  if (length != nullptr) *length = packet.GetSize();
  return 0;
}
