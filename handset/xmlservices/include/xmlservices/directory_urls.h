// The call server's directory addresses, which the directories menu and the XML
// services' directory links both use.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Bytes dirPersonalLoginUrl and dirCorporateInputUrl need.
#define DIR_URL_SIZE 256

// "host:port" of the call server's directory pages, without scheme.
void dirServerBase(char* out, int size);
// The call server's personal-directory login and corporate-directory search
// URLs for this device, without "http://".
void dirPersonalLoginUrl(char* out, int size);
void dirCorporateInputUrl(char* out, int size);

#ifdef __cplusplus
}
#endif
