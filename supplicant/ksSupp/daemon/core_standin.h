// The toolkit functions the daemon calls, declared as the supplicant core names them. Until the
// core's toolkit library joins the build, core_standin.cpp answers them inertly (each logs once);
// once it does, this header gives way to the core's toolkit header and the stand-in library to
// the core's.
#pragma once

#include <cstdint>

#include "ksLog.h"                 // KSSTK_SetLogCallback, KSSTK_SetLogLevel
#include "ksSuppCallbackRecord.h"  // KSSTK_CALLBACK, KSSTK_RECORD_Lookup, KSSTK_RECORD_RegisterAnswer

extern "C" {

typedef void* KSSTK_HANDLE;

enum : uint32_t { KSSTK_E_FAIL = 0x80004005u };

struct KSSTK_DATA_BLOCK {
  uint8_t* data;
  uint32_t length;
};

// Callback codes.
enum : uint32_t {
  KSSTK_CB_LINK_STATE = 1,
  KSSTK_CB_AUTH_STATUS = 2,
  KSSTK_CB_MEDIA_CONNECT = 3,
  KSSTK_CB_MEDIA_DISCONNECT = 4,
  KSSTK_CB_SET_WEP = 5,
  KSSTK_CB_ADD_KEY = 6,
  KSSTK_CB_REMOVE_KEY = 7,
  KSSTK_CB_TRANSMIT_EAPOL = 8,
  KSSTK_CB_PQX_ROGUE_AP = 9,
  KSSTK_CB_PQX_REPORT_ROGUE_APS = 10,
  KSSTK_CB_GET_PASSWORD = 11,
  KSSTK_CB_GET_NEW_CREDENTIALS = 12,
  KSSTK_CB_GET_TOKEN_RESPONSE = 13,
  KSSTK_CB_VALIDATE_SERVER_CHAIN = 14,
  KSSTK_CB_START_AUTHENTICATION = 15,
  KSSTK_CB_CONNECTION_ERROR = 16,
  KSSTK_CB_PQX_NOTIFY_AUTH_SUCCESS = 17,
  KSSTK_CB_PQX_TKRM_REQUEST = 18,
  KSSTK_CB_PQX_TKRM_RESULT = 19,
  KSSTK_CB_SET_PMKID_MAP = 20,
  KSSTK_CB_SIGN = 21,
  KSSTK_CB_GET_KEY_PASSPHRASE = 22,
  KSSTK_CB_MEDIA_ROAM = 23,
  KSSTK_CB_PREAUTH_AUTH_STATUS = 24,
  KSSTK_CB_PREAUTH_TRANSMIT_EAPOL = 25,
  KSSTK_CB_PREAUTH_START_AUTHENTICATION = 26,
  KSSTK_CB_PREAUTH_GET_PASSWORD = 27,
  KSSTK_CB_PREAUTH_GET_NEW_CREDENTIALS = 28,
  KSSTK_CB_PREAUTH_GET_TOKEN_RESPONSE = 29,
  KSSTK_CB_PREAUTH_VALIDATE_SERVER_CHAIN = 30,
  KSSTK_CB_STORE_PAC = 37,
  KSSTK_CB_FIND_PAC = 38,
  KSSTK_CB_PAC_RESULT = 39,
  KSSTK_CB_PREAUTH_STORE_PAC = 45,
  KSSTK_CB_PREAUTH_FIND_PAC = 46,
  KSSTK_CB_PREAUTH_PAC_RESULT = 47,
  KSSTK_CB_ADD_KEY_UNINDEXED = 4096,
};

// General.
uint32_t KSSTK_Initialize();
uint32_t KSSTK_Uninitialize();
uint32_t KSSTK_Free(void* block);
uint32_t KSSTK_DuplicateString(const char* text, char** out);
uint32_t KSSTK_SetDataBlock(KSSTK_DATA_BLOCK* block, const void* bytes, uint32_t length);
uint32_t KSSTK_AddRef(KSSTK_HANDLE handle);
uint32_t KSSTK_Release(KSSTK_HANDLE handle);
uint32_t KSSTK_DefaultCallback(uint8_t* record);
// Names a buffer of the daemon that the network record points to.
uint32_t KSSTK_BLOCK_Register(const void* block, uint32_t length);
void KSSTK_BLOCK_Unregister(uint32_t word);

// Context.
uint32_t KSSTK_CONTEXT_Create(KSSTK_HANDLE* out);
uint32_t KSSTK_CONTEXT_Complete(KSSTK_HANDLE context);

// Identity.
uint32_t KSSTK_IDENTITY_Create(KSSTK_HANDLE context, KSSTK_HANDLE* out);
uint32_t KSSTK_IDENTITY_SetUserName(KSSTK_HANDLE identity, const char* text);
uint32_t KSSTK_IDENTITY_SetPassword(KSSTK_HANDLE identity, const char* text);
uint32_t KSSTK_IDENTITY_SetOuterIdentity(KSSTK_HANDLE identity, const char* text);
uint32_t KSSTK_IDENTITY_SetMethodList(KSSTK_HANDLE identity, uint32_t tunnelType,
                                      const uint32_t* types, uint32_t count);
uint32_t KSSTK_IDENTITY_SetMethodOption(KSSTK_HANDLE identity, uint32_t tunnelType, uint32_t value);
// The identity keeps both pointers (not copies).
uint32_t KSSTK_IDENTITY_SetCertificateFile(KSSTK_HANDLE identity, const char* name,
                                           const char* secondPath);
// The 20-byte SHA-1 thumbprint of the certificate to take from the "my" store.
uint32_t KSSTK_IDENTITY_SetCertificateThumbprint(KSSTK_HANDLE identity, const uint8_t* thumbprint);
uint32_t KSSTK_IDENTITY_Complete(KSSTK_HANDLE identity);
// 1 when the first common name of the ".cer" file's subject was written into out.
uint32_t KSSTK_GetCertificateCommonName(KSSTK_HANDLE identity, const char* path, char* out);

// Links.
uint32_t KSSTK_LINK_CreateSynchronous(KSSTK_HANDLE context, KSSTK_HANDLE* out);
uint32_t KSSTK_LINK_SetCallback(KSSTK_HANDLE link, KSSTK_CALLBACK callback, void* userData);
uint32_t KSSTK_LINK_Start(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_PortDown(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_UpdateNetworkInfo(KSSTK_HANDLE link, const uint8_t* record);
uint32_t KSSTK_LINK_SetIdentity(KSSTK_HANDLE link, KSSTK_HANDLE identity);
uint32_t KSSTK_LINK_SetResumptionLifetime(KSSTK_HANDLE link, uint32_t seconds);
uint32_t KSSTK_LINK_SetPassphrase(KSSTK_HANDLE link, const char* passphrase, const uint8_t* ssid,
                                  uint32_t ssidLength);
uint32_t KSSTK_LINK_PortUp(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_Reauthenticate(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_ReceiveEapol(KSSTK_HANDLE link, const uint8_t* frame, uint32_t length);
uint32_t KSSTK_LINK_AuthenticationEvent(KSSTK_HANDLE link, const uint8_t* record);
uint32_t KSSTK_LINK_SetPmkidCandidates(KSSTK_HANDLE link, const uint8_t* list, uint32_t size);
uint32_t KSSTK_LINK_ReceivePreauthEapol(KSSTK_HANDLE link, const uint8_t* source,
                                        const uint8_t* frame, uint32_t length);
uint32_t KSSTK_LINK_StartTkrm(KSSTK_HANDLE link, const uint8_t* request14);
uint32_t KSSTK_LINK_FlushSecurityAssociations(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_Process(KSSTK_HANDLE link, uint32_t* ms);
}
