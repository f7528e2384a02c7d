#include "dcfMD5Stream.h"

#include <cstring>

#include "crypto/dcfMD5.h"
#include "dcf/dcfException.h"
#include "dcf/dcfSecureZero.h"

dcfMD5Stream::dcfMD5Stream() : m_used(16) {
  memset(m_state, 0, sizeof(m_state));
  memset(m_block, 0, sizeof(m_block));
}

dcfMD5Stream::~dcfMD5Stream() {
  dcfSecureZero(m_state, sizeof(m_state));
  dcfSecureZero(m_block, sizeof(m_block));
}

void dcfMD5Stream::Seed(const byte* bytes, size_t length) {
  size_t n = length < sizeof(m_state) ? length : sizeof(m_state);
  memset(m_state, 0, sizeof(m_state));
  memcpy(m_state, bytes, n);
  m_used = 16;
}

void dcfMD5Stream::Advance() {
  for (int i = sizeof(m_state) - 1; i >= 0; --i) {
    if (++m_state[i] != 0) break;
  }
  dcfMD5::Digest(m_block, m_state, sizeof(m_state));
  m_used = 0;
}

void dcfMD5Stream::Read(byte* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (m_used >= 16) Advance();
    size_t chunk = length - done < 16 - m_used ? length - done : 16 - m_used;
    if (done + chunk > length)
      dcfRaise(dcfRunTimeException, "MemCpy would write past array with this data!");
    memcpy(buffer + done, m_block + m_used, chunk);
    m_used += static_cast<uint32_t>(chunk);
    done += chunk;
  }
}
