// File-authentication requests of the security-daemon client (used by the
// TFTP request daemon) and its log setters.
#pragma once

#include <cstddef>

// The file path travels in a field of this many bytes; a path that fills it
// goes without a NUL, a longer one is refused.
constexpr size_t kSecVerifyPathSize = 128;

// Verifies a downloaded signed file and, with isEncrypted 1, decrypts it in
// place. Returns the daemon's result (12..17 or another of its codes), a
// non-zero reply status, the reply wait's failure, or 1 for a local failure
// (a path longer than kSecVerifyPathSize among them: nothing is sent).
int secReq_Auth_N_Decr(const char* path, const char* expectedName, int isEncrypted);
// As above, deciding from the name whether the file is encrypted; results
// folded to 12 (verified) or 13 (failed). *ok gets 0 for 12, else -1.
int secReq_VerifyFileByName(const char* path, const char* expectedName, int* ok);
int secReq_VerifyMidlet(const char* path, const unsigned char* signature, int length);

void secLog_setProgName(const char* name);
void secLog_enableDebug(int value);
void secLog_enableVerbose(int value);
void secLog_useSyslog(int value);
