#include "kestraneNetworkInfo.h"

#include <cstring>

void kestraneNetworkInfo::SetSupplicantAddress(const byte* a) {
  memcpy(m_abSupplicantAddress, a, 6);
}

void kestraneNetworkInfo::SetAuthenticatorAddress(const byte* a) {
  memcpy(m_abAuthenticatorAddress, a, 6);
}
