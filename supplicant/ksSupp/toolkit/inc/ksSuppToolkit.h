// The supplicant toolkit's flat function interface. Handles are the objects themselves inside
// the process; words inside records (callback records, the network record) are handles of the
// record module instead (ksSuppCallbackRecord.h), never addresses.
#pragma once

#include <cstdint>

#include "ksLog.h"
#include "ksSuppCallbackRecord.h"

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
  KSSTK_CB_PREAUTH_SIGN = 31,
  KSSTK_CB_GET_SUBSCRIBER_STRING = 32,
  KSSTK_CB_RUN_SUBSCRIBER_ALGORITHM = 33,
  KSSTK_CB_GET_SUBSCRIBER_VALUE = 34,
  KSSTK_CB_STORE_SUBSCRIBER_STRING = 35,
  KSSTK_CB_STORE_SUBSCRIBER_DATA = 36,
  KSSTK_CB_STORE_PAC = 37,
  KSSTK_CB_FIND_PAC = 38,
  KSSTK_CB_PAC_RESULT = 39,
  KSSTK_CB_PREAUTH_GET_SUBSCRIBER_STRING = 40,
  KSSTK_CB_PREAUTH_RUN_SUBSCRIBER_ALGORITHM = 41,
  KSSTK_CB_PREAUTH_GET_SUBSCRIBER_VALUE = 42,
  KSSTK_CB_PREAUTH_STORE_SUBSCRIBER_STRING = 43,
  KSSTK_CB_PREAUTH_STORE_SUBSCRIBER_DATA = 44,
  KSSTK_CB_PREAUTH_STORE_PAC = 45,
  KSSTK_CB_PREAUTH_FIND_PAC = 46,
  KSSTK_CB_PREAUTH_PAC_RESULT = 47,
  KSSTK_CB_ADD_KEY_UNINDEXED = 4096,
};

// General.
uint32_t KSSTK_Initialize();
uint32_t KSSTK_Uninitialize();
uint32_t KSSTK_Allocate(uint32_t size, void** out);
uint32_t KSSTK_Free(void* block);
uint32_t KSSTK_DuplicateString(const char* text, char** out);
uint32_t KSSTK_SetDataBlock(KSSTK_DATA_BLOCK* block, const void* bytes, uint32_t length);
uint32_t KSSTK_AddRef(KSSTK_HANDLE handle);
uint32_t KSSTK_Release(KSSTK_HANDLE handle);
uint32_t KSSTK_DefaultCallback(uint8_t* record);

// Context.
uint32_t KSSTK_CONTEXT_Create(KSSTK_HANDLE* out);
uint32_t KSSTK_CONTEXT_SetCipherSuites(KSSTK_HANDLE context, const uint32_t* suites,
                                       uint32_t count);
uint32_t KSSTK_CONTEXT_SetMaxCertList(KSSTK_HANDLE context, uint32_t n);
uint32_t KSSTK_CONTEXT_Complete(KSSTK_HANDLE context);

// Identity.
uint32_t KSSTK_IDENTITY_Create(KSSTK_HANDLE context, KSSTK_HANDLE* out);
uint32_t KSSTK_IDENTITY_SetUserName(KSSTK_HANDLE identity, const char* text);
uint32_t KSSTK_IDENTITY_SetShortLogonName(KSSTK_HANDLE identity, const char* text);
uint32_t KSSTK_IDENTITY_SetPassword(KSSTK_HANDLE identity, const char* text);
uint32_t KSSTK_IDENTITY_SetOuterIdentity(KSSTK_HANDLE identity, const char* text);
uint32_t KSSTK_IDENTITY_SetAnonymousName(KSSTK_HANDLE identity, const char* text);
uint32_t KSSTK_IDENTITY_SetMethodList(KSSTK_HANDLE identity, uint32_t tunnelType,
                                      const uint32_t* types, uint32_t count);
uint32_t KSSTK_IDENTITY_SetEapTypes(KSSTK_HANDLE identity, const uint32_t* types, uint32_t count);
uint32_t KSSTK_IDENTITY_SetTtlsInnerTypes(KSSTK_HANDLE identity, const uint32_t* types,
                                          uint32_t count);
uint32_t KSSTK_IDENTITY_SetPeapInnerTypes(KSSTK_HANDLE identity, const uint32_t* types,
                                          uint32_t count);
uint32_t KSSTK_IDENTITY_SetMethodOption(KSSTK_HANDLE identity, uint32_t tunnelType, uint32_t value);
uint32_t KSSTK_IDENTITY_SetPeapOption(KSSTK_HANDLE identity, uint32_t value);
uint32_t KSSTK_IDENTITY_SetTtlsInnerSelector(KSSTK_HANDLE identity, uint32_t value);
uint32_t KSSTK_IDENTITY_SetCertificateList(KSSTK_HANDLE identity, KSSTK_HANDLE list);
// The client certificate of a DER ".cer" file; keyFile names the ".pfx" file holding its key
// (whose pass phrase the link asks for with KSSTK_CB_GET_KEY_PASSPHRASE). The identity keeps
// both pointers, not copies: the caller keeps the texts alive as long as the identity.
uint32_t KSSTK_IDENTITY_SetCertificateFile(KSSTK_HANDLE identity, const char* name,
                                           const char* keyFile);
// The 20-byte SHA-1 thumbprint of the client certificate in the current user's "my" store
// (its key in the ".pfx" file beside it); null forgets it.
uint32_t KSSTK_IDENTITY_SetCertificateThumbprint(KSSTK_HANDLE identity, const uint8_t* thumbprint);
uint32_t KSSTK_IDENTITY_Complete(KSSTK_HANDLE identity);

// Certificate lists.
uint32_t KSSTK_CERTLIST_Create(KSSTK_HANDLE context, KSSTK_HANDLE* out);
uint32_t KSSTK_CERTLIST_AddCertificate(KSSTK_HANDLE list, const uint8_t* der, uint32_t length);
uint32_t KSSTK_CERTLIST_GetCount(KSSTK_HANDLE list, uint32_t* count);
// The certificate at index with a reference for the caller, or null.
uint32_t KSSTK_CERTLIST_GetItem(KSSTK_HANDLE list, uint32_t index, KSSTK_HANDLE* out);
uint32_t KSSTK_CERT_GetEncoded(KSSTK_HANDLE cert, KSSTK_DATA_BLOCK* block);
uint32_t KSSTK_CERT_GetThumbprint(KSSTK_HANDLE cert, uint8_t* out20);
// The subject's common name of a DER ".cer" file into a buffer of capacity bytes (with its
// terminator): 1 when written; 0 for a longer name or an unreadable file.
uint32_t KSSTK_GetCertificateCommonName(KSSTK_HANDLE identity, const char* path, char* buffer,
                                        uint32_t capacity);
// chain receives the evaluated chain as a new list (the caller releases it), verdict the word.
uint32_t KSSTK_CERTLIST_Evaluate(KSSTK_HANDLE list, KSSTK_HANDLE* chain, uint32_t* verdict);

// Stand-alone EAP methods.
uint32_t KSSTK_EAPMETHOD_Create(KSSTK_HANDLE context, uint32_t eapType, KSSTK_HANDLE* out);
uint32_t KSSTK_EAPMETHOD_SetCallback(KSSTK_HANDLE method, KSSTK_CALLBACK callback, void* userData);
uint32_t KSSTK_EAPMETHOD_SetIdentity(KSSTK_HANDLE method, KSSTK_HANDLE identity);
uint32_t KSSTK_EAPMETHOD_SetResumptionLifetime(KSSTK_HANDLE method, uint32_t seconds);
uint32_t KSSTK_EAPMETHOD_Start(KSSTK_HANDLE method);
uint32_t KSSTK_EAPMETHOD_Process(KSSTK_HANDLE method, const uint8_t* packet, uint32_t length);
uint32_t KSSTK_EAPMETHOD_GetResponse(KSSTK_HANDLE method, uint8_t* buffer, uint32_t capacity,
                                     uint32_t* length);
uint32_t KSSTK_EAPMETHOD_CheckResult(KSSTK_HANDLE method);
// The block receives a heap copy of the 64 key bytes (free with KSSTK_Free).
uint32_t KSSTK_EAPMETHOD_GetSessionKeys(KSSTK_HANDLE method, KSSTK_DATA_BLOCK* block);
uint32_t KSSTK_EAPMETHOD_Succeeded(KSSTK_HANDLE method);
uint32_t KSSTK_EAPMETHOD_Failed(KSSTK_HANDLE method);
uint32_t KSSTK_EAPMETHOD_Abandon(KSSTK_HANDLE method);

// Links.
uint32_t KSSTK_LINK_CreateSynchronous(KSSTK_HANDLE context, KSSTK_HANDLE* out);
uint32_t KSSTK_LINK_CreateAsynchronous(KSSTK_HANDLE context, KSSTK_HANDLE* out);
uint32_t KSSTK_LINK_SetCallback(KSSTK_HANDLE link, KSSTK_CALLBACK callback, void* userData);
uint32_t KSSTK_LINK_Start(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_Begin(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_SetSettings(KSSTK_HANDLE link, const uint8_t* settings);
uint32_t KSSTK_LINK_GetSettings(KSSTK_HANDLE link, uint8_t** out);
uint32_t KSSTK_LINK_SetMediaRoamPeriod(KSSTK_HANDLE link, uint32_t ms);
uint32_t KSSTK_LINK_PortDown(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_SetNetworkInfo(KSSTK_HANDLE link, const uint8_t* record);
uint32_t KSSTK_LINK_UpdateNetworkInfo(KSSTK_HANDLE link, const uint8_t* record);
uint32_t KSSTK_LINK_SetIdentity(KSSTK_HANDLE link, KSSTK_HANDLE identity);
uint32_t KSSTK_LINK_SetResumptionLifetime(KSSTK_HANDLE link, uint32_t seconds);
uint32_t KSSTK_LINK_SetPassphrase(KSSTK_HANDLE link, const char* passphrase, const uint8_t* ssid,
                                  uint32_t ssidLength);
uint32_t KSSTK_LINK_PortUp(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_Reauthenticate(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_ReceiveEapol(KSSTK_HANDLE link, const uint8_t* frame, uint32_t length);
// {u32 length, BSSID (6 bytes), 2 bytes padding, u32 flags}
uint32_t KSSTK_LINK_AuthenticationEvent(KSSTK_HANDLE link, const uint8_t* record);
// {u32 version, u32 count, count entries of 10 bytes}
uint32_t KSSTK_LINK_SetPmkidCandidates(KSSTK_HANDLE link, const uint8_t* list, uint32_t size);
uint32_t KSSTK_LINK_ReceivePreauthEapol(KSSTK_HANDLE link, const uint8_t* source,
                                        const uint8_t* frame, uint32_t length);
// 8 bytes and a BSSID.
uint32_t KSSTK_LINK_StartTkrm(KSSTK_HANDLE link, const uint8_t* request14);
uint32_t KSSTK_LINK_SetRsnOption(KSSTK_HANDLE link, uint32_t a, uint32_t b);
uint32_t KSSTK_LINK_FlushSecurityAssociations(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_Stop(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_End(KSSTK_HANDLE link);
uint32_t KSSTK_LINK_Process(KSSTK_HANDLE link, uint32_t* ms);
uint32_t KSSTK_LINK_Run(KSSTK_HANDLE link);
}
