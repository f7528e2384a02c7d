// What the security screens need from the settings store, the files on flash
// and the security daemon: the device certificates' presence, a summary with
// the trust-list lines, the certificate updates through the outside
// enrolment programs, erasing the trust list and the CTL lookup of a server.
//
// The daemon requests run on the GUI task: the watchdog limit goes to 20 s
// for them and all requests of one operation share one 15 s deadline, past
// which the operation fails.
#pragma once

#include <stdint.h>

#define SEC_SUMMARY_LINES 64
#define SEC_LINE_TEXT_SIZE 256
#define SEC_LINE_TYPE_SIZE 32
#define SEC_ENRP_SERVER_SIZE 256
#define SEC_AUTH_STRING_MAX 60

#define SEC_MIC_MARKER "/flash1/tvqeCert/certOK"
#define SEC_LSC_CERT "/flash0/sec/lsc0/phone.crt"
#define SEC_LSC_KEY "/flash0/sec/lsc0/phoneKey.pvt"
#define SEC_GETCERT "/sbin/getcert"
#define SEC_ENRPCLNT "/sbin/enrpclnt"
#define SEC_ENRPCLNT_LOG "/var/log/enrpclnt.log"

// Results besides 0.
enum {
  SEC_ERR_FAILED = 11,  // settings, client or summary request failed
  SEC_ERR_NO_RECORD = 22,
  SEC_ERR_NOT_STARTED = 1,  // no child process
  SEC_ERR_REFUSED = 2       // an authentication string that starts with "-"
};

typedef struct SecurityLine {
  char text[SEC_LINE_TEXT_SIZE];
  char type[SEC_LINE_TYPE_SIZE];
} SecurityLine;

// Filled for the screens (an in-process record, zeroed first).
typedef struct SecuritySummary {
  int32_t securityMode;
  int32_t micPresent;
  int32_t lscPresent;
  int32_t ctlPresent;
  uint8_t ctlHash[20];
  int32_t ctlHashLength;
  int32_t lineCount;
  SecurityLine lines[SEC_SUMMARY_LINES];
  char enrpServer[SEC_ENRP_SERVER_SIZE];
} SecuritySummary;

#ifdef __cplusplus
extern "C" {
#endif

int Sec_HasMicCert(void);
int Sec_HasLsc(void);
int Sec_GetSummary(SecuritySummary* summary);
int Sec_StartMicUpdate(void);
int Sec_StartLscUpdate(const char* authentication);
int Sec_CancelLsc(void);
// 0 once the trust list is deleted and the reset asked for; the delete's
// failure otherwise (nothing reset).
int Sec_EraseCtl(void);
int isServerInCTL(const char* serverName);
// The type text of a trust-list item type.
const char* Sec_CtlTypeText(int type);

#ifdef __cplusplus
}

namespace hs::apps {

// One operation's window on the security daemon: raises the GUI watchdog's
// limit for its life and gives each request the time left of one deadline.
class SecRequestWindow {
 public:
  SecRequestWindow();
  ~SecRequestWindow();
  SecRequestWindow(const SecRequestWindow&) = delete;
  SecRequestWindow& operator=(const SecRequestWindow&) = delete;
  // Milliseconds left; 0 once the deadline passed.
  int leftMs() const;

 private:
  int64_t endMs_;
};

// For tests: the operation deadline in ms (15000 unless set).
void setSecDeadlineForTest(int ms);

}  // namespace hs::apps
#endif
