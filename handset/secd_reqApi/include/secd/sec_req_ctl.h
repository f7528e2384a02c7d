// Trust-list requests of the security-daemon client.
#pragma once

// Asks whether a server is in the certificate trust list: 9 SRVR_SECURE,
// 10 SRVR_NONSECURE, 11 SRVR_NOT_FOUND (also when no answer came), or 1 for a
// local failure.
int secReq_LookupSrvr(const char* serverName, int serverType);
