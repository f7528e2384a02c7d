// Trust-list requests of the security-daemon client. Each operation ends
// within the calling thread's time limit (SecReqTimeLimit, sec_req.h).
#pragma once

// The device path the trust list is fetched to before CTL_UPDATE.
constexpr char kSecCtlFilePath[] = "/usr/tmp/CTLFile.tlv";

// Fetches the trust list ("CTLHDV<MAC>.tlv") over TFTP into kSecCtlFilePath
// and asks the daemon to install it. Returns the update result (4
// FAILED_NO_CTL, 5 FAILED, 6 OK_INITIAL, 7 OK, 8 UPDATED) or 1. *tftpStatus
// is 0, the transfer's status when the daemon reports a TFTP error, or 21 when
// the WLAN MAC address cannot be read. The time limit covers the fetch and the
// request together; a fetch that uses it up sends no request.
int secReq_CTLupdate(int* tftpStatus);
// Deletes the trust list: the reply status, or 1.
int secReq_CTLdelete();
// Asks whether a server is in the certificate trust list: 9 SRVR_SECURE,
// 10 SRVR_NONSECURE, 11 SRVR_NOT_FOUND (also for every failure after the
// request was sent: it fails closed), or 1 for a local failure.
int secReq_LookupSrvr(const char* serverName, int serverType);
