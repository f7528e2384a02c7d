// The WLAN driver library as the handset programs call it: profiles, site
// survey, statistics, power modes and event callbacks. This build's library
// simulates the radio; tests set its state and raise its events through the
// control calls at the end (wlanSim_*).
//
// Results: 0 for success, -1 for failure, unless a call says otherwise.
// Callbacks run on the library's own event thread, started by
// wlanAPI_StartEventThread, never on the caller's.
#pragma once

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WLAN_PROFILE_RECORD_SIZE 1184
// Where a profile record says whether it is enabled and which network it joins.
#define WLAN_PROFILE_ENABLED_OFFSET 4
#define WLAN_PROFILE_SSID_OFFSET 5
#define WLAN_PROFILE_SSID_SIZE 33
// The security mode (a 32-bit word) and the 802.1X user name and password
// (NUL-terminated texts) the adapter authenticates with.
#define WLAN_PROFILE_SECURITY_OFFSET 84
#define WLAN_PROFILE_USER_OFFSET 88
#define WLAN_PROFILE_PASSWORD_OFFSET 152
#define WLAN_PROFILE_CREDENTIAL_SIZE 64
#define WLAN_SELECTED_RECORD_SIZE 16
#define WLAN_STATISTICS_SIZE 360
#define WLAN_STATISTICS_WORDS 90
// The roam record: the access point's name as text at byte 252, the DTIM
// period as a byte at byte 37.
#define WLAN_ROAM_RECORD_SIZE 320
#define WLAN_ROAM_DTIM_OFFSET 37
#define WLAN_ROAM_APNAME_OFFSET 252
#define WLAN_ROAM_APNAME_SIZE 64

// Connection states of the state callback.
enum WlanState {
  WLAN_STATE_NO_PROFILE = 0,
  WLAN_STATE_LOCATING = 1,
  WLAN_STATE_REMEMBERED = 2,
  WLAN_STATE_LEAVING = 3,
  WLAN_STATE_CONNECTED = 4,
  WLAN_STATE_SURVEY = 5
};

typedef void (*WlanProfileSelectedCb)(int profileIndex, const uint8_t* record16);
typedef void (*WlanSignalCb)(int level, int colour);
typedef void (*WlanStateCb)(int state);
typedef void (*WlanAuthFailedCb)(int argument, int reason, int profileContext, int repeated);
typedef void (*WlanRoamCb)(const uint8_t* roamRecord);

// The seven-slot subscription record; slots 3 and 6 stay null.
typedef struct WlanEventSubscription {
  WlanProfileSelectedCb profileSelected;
  WlanSignalCb signal;
  WlanStateCb state;
  void* unused3;
  WlanAuthFailedCb authFailed;
  WlanRoamCb roam;
  void* unused6;
} WlanEventSubscription;

// One access point of a site survey.
typedef struct WlanSurveyEntry {
  char apName[33];
  uint8_t bssid[6];
  int channel;
  int rssi;
  int rssi2;
  int rssi3;
  int channelUtilization;
  int stationCount;
  int admissionCapacity;
  int notReferenceAp;
  int cfParameterSet;
  int ibss;
  int frequencyHopping;
  int beaconInterval;
  int dtimPeriod;
  char country[4];
  int proxyArp;
  uint16_t basicRates;
  uint16_t optionalRates;
  int wmm;
  int uapsd;
  // Per access category: parameter byte 0 (AIFS, admission control, category),
  // byte 1 (ECW nibbles), TXOP limit.
  uint8_t acParam[4][2];
  uint16_t acTxop[4];
  uint8_t txPower[180];
  uint32_t security;
  long bssLostCount;
  int hasCellPowerLimit;
  int cellPowerLimit;
  int hasPowerConstraint;
  int powerConstraint;
} WlanSurveyEntry;

int wlanAPI_init(const char* name);
int wlanAPI_set_syslog_level(uint16_t level1, uint16_t level2);
int wlanAPI_SubscribeEvents(const WlanEventSubscription* callbacks, int reserved);
int wlanAPI_StartEventThread(void);
int wlanAPI_update_profile(const void* profile);
int wlanAPI_global_wlan_disable(int off);
int wlanAPI_set_regulatory_domain(uint8_t high, uint8_t low);
int wlanAPI_set_wlan_power_mode(int mode);
int wlanAPI_make_wlan_active(void);
int wlanAPI_make_wlan_not_active(void);
// Keeps the radio awake until the given CLOCK_REALTIME deadline.
int wlanAPI_make_wlan_active_nsec(const struct timespec* deadline);
int wlanAPI_get_wlan_statistics(void* buffer360);
int wlanAPI_get_tx_power(uint32_t* power);
int wlanAPI_get_version(uint8_t* version8);
int wlanAPI_get_macAddr(uint8_t* mac6);
int wlanAPI_SS_Start(void);
int wlanAPI_SS_Stop(void);
int wlanAPI_SS_BeginUpdate(void);
int wlanAPI_SS_EndUpdate(void);
// The survey entry, or null after the last; valid until wlanAPI_SS_EndUpdate.
const WlanSurveyEntry* wlanAPI_SS_GetBSSID(int index);
const char* wlanAPI_SS_GetSSID(void);
int wlanAPI_add_rx_classifier(uint32_t localAddress, uint32_t remoteAddress, uint16_t localPort,
                              uint16_t remotePort, int protocol, int version, int id);
int wlanAPI_add_tx_classifier(uint32_t remoteAddress, uint16_t remotePort, int version, int id);
int wlanAPI_remove_rx_classifier(int id);
int wlanAPI_remove_tx_classifier(int id);
int wlanAPI_set_user_interface(int value, int a, int b, int c);
int wlanAPI_update_call_status_callActive(int active, int a, int b, int c);
int wlanAPI_update_call_status_vad(int on, int a, int b, int c);

// ---- Control interface of the simulation ----

// Forgets every state and subscription and stops the event thread.
void wlanSim_reset(void);
void wlanSim_setMacAddr(const uint8_t* mac6);
// Makes wlanAPI_get_macAddr (and, with what = 1, make_wlan_active_nsec) fail.
void wlanSim_setFailure(int what, int fail);
void wlanSim_setVersion(const uint8_t* version8);
void wlanSim_setTxPower(uint32_t power);
void wlanSim_setStatistics(const void* buffer360);
// Switching WLAN on (global_wlan_disable(0)) joins the lowest enabled profile
// handed over. When the world file gives that network's strongest 802.1X access
// point an account (user=, password=) and the profile's security mode takes a
// user name and password (3, 4, 5, 7), the credentials are judged: the right
// ones give the state callback WLAN_STATE_CONNECTED; wrong ones fail as the
// adapter retries, WLAN_AUTH_ATTEMPTS authentication failures (reason 5, the
// profile index as the context), the last with the repeated flag, one every
// `intervalMs` (1000 unless set). Switching WLAN off ends the attempts.
#define WLAN_AUTH_ATTEMPTS 3
void wlanSim_setAuthInterval(int intervalMs);

// The survey a started site survey shows. Without one set here, a survey
// shows the access points of the sandbox's world file that carry the SSID of
// the lowest enabled profile handed over (or, with none, of the strongest).
void wlanSim_setSurvey(const char* ssid, const WlanSurveyEntry* entries, int count);

// What the library was told.
int wlanSim_profileUpdates(void);
// The last profile handed over for index (its first word); 1 when there is one.
int wlanSim_lastProfile(int index, uint8_t* out1184);
int wlanSim_wlanDisabled(void);
int wlanSim_powerMode(void);
int wlanSim_activeCount(void);
int wlanSim_surveyRunning(void);
// The last deadline of make_wlan_active_nsec; 0 when none was given.
int wlanSim_lastDeadline(struct timespec* out);
// The last {value, a, b, c} of set_user_interface (0), callActive (1), vad (2).
int wlanSim_lastCallStatus(int which, int* out4);
int wlanSim_classifierCount(void);
// Which classifiers of an id are installed: bit 0 receive, bit 1 transmit.
int wlanSim_classifierKinds(int id);

// Events, delivered on the event thread in the order raised. Events raised
// before the thread starts wait for it.
void wlanSim_raiseProfileSelected(int index, const uint8_t* record16);
void wlanSim_raiseSignal(int level, int colour);
void wlanSim_raiseState(int state);
void wlanSim_raiseAuthFailed(int argument, int reason, int profileContext, int repeated);
void wlanSim_raiseRoam(const char* apName, uint8_t dtim);
// Waits until every raised event was delivered; 0 when done, -1 on time-out.
int wlanSim_drain(int timeoutMs);

#ifdef __cplusplus
}
#endif
