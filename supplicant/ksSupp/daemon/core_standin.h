// The toolkit the daemon calls: the supplicant core's, plus the two identity calls and the PAC
// callback codes the core does not have yet. Those two answer failure from core_standin.cpp
// (each logs once), so a certificate selected by file or by thumbprint is not used yet.
#pragma once

#include <cstdint>

#include "ksLog.h"                 // KSSTK_SetLogCallback, KSSTK_SetLogLevel
#include "ksSuppCallbackRecord.h"  // KSSTK_CALLBACK, KSSTK_RECORD_Lookup, KSSTK_RECORD_RegisterAnswer
#include "ksSuppToolkit.h"

extern "C" {

// PAC questions the core does not issue yet.
enum : uint32_t {
  KSSTK_CB_STORE_PAC = 37,
  KSSTK_CB_FIND_PAC = 38,
  KSSTK_CB_PAC_RESULT = 39,
  KSSTK_CB_PREAUTH_STORE_PAC = 45,
  KSSTK_CB_PREAUTH_FIND_PAC = 46,
  KSSTK_CB_PREAUTH_PAC_RESULT = 47,
};

// The identity keeps both pointers (not copies).
uint32_t KSSTK_IDENTITY_SetCertificateFile(KSSTK_HANDLE identity, const char* name,
                                           const char* secondPath);
// The 20-byte SHA-1 thumbprint of the certificate to take from the "my" store.
uint32_t KSSTK_IDENTITY_SetCertificateThumbprint(KSSTK_HANDLE identity, const uint8_t* thumbprint);
}
