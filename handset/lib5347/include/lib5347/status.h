// The status record of the configuration store (run-time facts one process
// publishes and others show or act on), the reset, import and export
// requests to cfgmgr, and the small services built on the store.
//
// Status setters return 1, or 0 when the store is missing or its lock cannot
// be taken (no event is posted then). A change is posted to the event manager
// as a configuration event (class 64) after the lock is released; a value
// that did not change posts nothing.
#pragma once

#include <stdint.h>

#include "lib5347/cfgstore.h"
#include "lib5347/export.h"

typedef struct StatusInfo {
  uint8_t bytes[CFG_STATUS_SIZE];
} StatusInfo;

#define LOAD_HISTORY_PATH "/etc/loads.hist"
#define LOAD_HISTORY_FALLBACK "/sysroot/etc/loads.hist"
#define ARPING_PATH "/sbin/arping"
#define MIDLET_SCRIPT_PATH "/sbin/automidletinstall.sh"

// Activity flags (status offset 48).
enum StatusActivity {
  STATUS_CALL_ACTIVE = 1,
  STATUS_RTP_OUT = 2,
  STATUS_RTP_IN = 4,
  STATUS_VAD = 8,
  STATUS_MULTICAST = 0x10
};

// DPM-disable reasons (status offset 72).
enum StatusDpmReason {
  DPM_CERT_GENERATION = 1,
  DPM_FIRMWARE_UPDATE = 2,
  DPM_INIT = 4,
  DPM_PAC_PROVISION = 8
};

L5347_API int getStatusInfo(StatusInfo* status);

// Index -1 means none. words (up to 4, or null) accompany the index; they are
// stored whenever given, the event (15) goes out only when the index changed.
L5347_API int setSelectedProfileStatus(int index, const int32_t* words, int count);
L5347_API int setCallStateStatus(int active, int a, int b, int c);
L5347_API int setRTPOutStatus(int on);
L5347_API int setRTPInStatus(int on);
L5347_API int setVADStatus(int on, int a, int b, int c);
L5347_API int setMulticastStatus(int on);
L5347_API int setRTPStreamsStatus(int value);
L5347_API int setDSPChannelsStatus(int value);
L5347_API int setUIActiveStatus(int value, int a, int b, int c);
L5347_API int setTOSValueStatus(int value);
L5347_API int setDSPActiveStatus(int value);
L5347_API int setDTIMPeriodStatus(int value);
L5347_API int setPreserveSyslogStatus(int value);
L5347_API int setSignalStrengthStatus(int value);
L5347_API int setCfgDecryptStatus(int value);
L5347_API int setTryRoamingStatus(int value);
// At most 63 characters are kept.
L5347_API int setAPNameStatus(const char* text);
L5347_API int setCertGenerationStatus(int on);
L5347_API int setFirmwareUpdateStatus(int on);
L5347_API int setDPMInitStatus(int on);
L5347_API int setDPMPACProvisionStatus(int on);
// The first 11 words of the caller's record.
L5347_API int setTftpStatus(const StatusInfo* record);
// The load server address at offset 76 of the caller's record.
L5347_API int setLoadServerStatus(const StatusInfo* record);
// Pair 0 to 7; another index returns 0.
L5347_API int setLEDStatusInfo(int index, int first, int second);

// Requests to cfgmgr; 1 when it answers with result 0, else 0.
L5347_API int setFactoryDefaults(void);
L5347_API int setNetworkConfigDefaults(void);
L5347_API int setUserConfigDefaults(void);
L5347_API int exportPhoneConfig(const char* first, const char* second);
L5347_API int importPhoneConfig(const char* first, const char* second);
L5347_API int exportXMLPhoneConfig(const char* path);
L5347_API int importXMLPhoneConfig(const char* path);
// Posts configuration event 12. Returns the post's result.
L5347_API int sendResetNetwork(void);

// The firmware load name (with history, the following history lines, each
// after a line feed). Returns the characters written (at most size - 1, the
// text is NUL-terminated), or -1 for no buffer or a size below 1.
L5347_API int getCurrentLoadInfo(char* buffer, int size, int history);
// 0 with the boot loader's name, or -1 with the default name.
L5347_API int getBootLoaderInfo(char* buffer, int size);
// Points *text at the library's product-id text. 0, or -1 (fallback name).
L5347_API int getProductID(char** text);
// 1 when another host answers for the address on the interface (arping's
// duplicate-address detection), else 0. The interface must be a plain name
// and the address a dotted IPv4 address; anything else is never run.
L5347_API int isThisAddressDuplicate(const char* interfaceName, const char* address);
// The suite identifier of service `index` as a number, or -1 out of range.
L5347_API int getSuiteID(int index);
// Sets (or, with null, clears) service `index`'s suite identifier and writes
// the group. 0, or -1 out of range.
L5347_API int updateServiceID(int index, const char* identifier);
// Run the MIDlet script; its exit status, or -1 when it cannot be run or an
// argument begins with "-". Uninstall returns 0 at once for no identifier.
L5347_API int installMidletService(int number, const char* url);
L5347_API int UninstallMidletService(const char* identifier);
L5347_API int UnInstallAllMidletSuites(void);
L5347_API int getSystemMemory(unsigned* total, unsigned* used, unsigned* freeMemory);
L5347_API int getMemUsageByPid(const char* name, int pid, unsigned* size, unsigned* resident);
// 12 upper-case hexadecimal digits (text of at least 13 bytes). Returns 0; the
// text is written only when the library gave the address.
L5347_API int getWLANMacAddress(char* text);
// Keeps the WLAN active for the milliseconds from now. 1 when the library
// took the deadline, 0 when no profile is selected or it failed.
L5347_API int incrWlanActiveTimeStatus(int milliseconds);

#ifdef __cplusplus
#include "lib5347/cfgstore_fields.h"

// The status record's fields: the one definition of its layout.
namespace l5347 {

L5347_RECORD(StatusInfo, CFG_STATUS);

namespace status {
using Rec = StatusInfo;
constexpr I32Array<Rec> tftpStatus{0, 11, 4};
// -1 for none.
constexpr I32Field<Rec> selectedProfile{44};
// StatusActivity bits.
constexpr I32Field<Rec> activity{48};
constexpr I32Field<Rec> rtpStreams{52};
constexpr I32Field<Rec> dspChannels{56};
constexpr I32Field<Rec> uiActive{60};
constexpr I32Field<Rec> tosValue{64};
constexpr I32Field<Rec> dspActive{68};
// StatusDpmReason bits.
constexpr I32Field<Rec> dpmDisable{72};
constexpr AddrField<Rec> loadServer{76};
// The four words that accompany the selected profile.
constexpr I32Array<Rec> profileWord{88, 4, 4};
constexpr I32Field<Rec> dtimPeriod{104};
constexpr TextField<Rec> apName{108, 64};
constexpr I32Field<Rec> preserveSyslog{172};
constexpr I32Field<Rec> signalStrength{176};
constexpr I32Field<Rec> cfgDecrypt{180};
// LED status pairs 0 to 7.
constexpr I32Array<Rec> ledFirst{192, 8, 4};
constexpr I32Array<Rec> ledSecond{224, 8, 4};
constexpr I32Field<Rec> tryRoaming{256};
}  // namespace status

// The C name of the selected index's place in the store, tied to the field.
static_assert(CFG_OFF_SELECTED_PROFILE == CFG_OFF_STATUS + status::selectedProfile.offset,
              "selected profile index");

}  // namespace l5347
#endif
