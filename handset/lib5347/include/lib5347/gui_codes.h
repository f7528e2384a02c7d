// The message codes of the GUI task's queue: the one list every sender and
// every dispatcher takes its codes from.
//
// GUI_MESSAGE_LIST(X) calls X(name, code, payload, sender) once a code:
//   POINTER  a word of this process (a key code, a handle or a pointer): only
//            the GUI's own threads send it, never over the named FIFO
//   TEXT     a text, inline in the named-FIFO message
//   WORDS    fixed payload words (their count is checked on arrival)
//   NONE     nothing
#pragma once

#define GUI_MESSAGE_LIST(X)                                                                \
  X(KEY_RELEASE, 34, POINTER, "key path, GUI_SimulateKeyPress")                            \
  X(KEY_PRESS, 35, POINTER, "key path, GUI_SimulateKeyPress")                              \
  X(KEY_REPEAT, 36, POINTER, "key path")                                                   \
  X(TICK_SECOND, 37, POINTER, "one-second tick thread")                                    \
  X(TICK_100MS, 38, POINTER, "100-ms tick thread")                                         \
  X(PARAMS, 44, POINTER, "GUI_PostRequest")                                                \
  X(PAGE, 46, POINTER, "HTTP request completion")                                          \
  X(DXPAGE, 47, POINTER, "XML services client")                                            \
  X(CARD, 48, POINTER, "GUI_PostRequest; the GUI task for codes 52, 53, 54")               \
  X(PICTURE_DATA, 49, POINTER, "picture download, in process only")                       \
  X(REDRAW, 50, POINTER, "GUI_RequestRedraw")                                              \
  X(SUSPENDED_REQUEST, 51, TEXT, "outside processes")                                      \
  X(REQUEST, 52, TEXT, "lib5347 doIdle, doInitCard; outside processes")                    \
  X(DYNAMIC_CARD, 53, NONE, "lib5347 postDynamicCard")                                     \
  X(DYNAMIC_KEYCARD, 54, NONE, "lib5347 postDynamicCard")                                  \
  X(DISPLAY_ON, 55, NONE, "outside")                                                       \
  X(UNHANDLED_56, 56, NONE, "outside; freed unhandled")                                   \
  X(RELEASE_FRONT, 57, NONE, "outside")                                                    \
  X(STATUS_TEXT, 59, TEXT, "outside")                                                      \
  X(MFG_CERT_RESULT, 60, TEXT, "certificate enrolment")                                    \
  X(LSC_RESULT, 61, TEXT, "certificate enrolment")                                         \
  X(LANGUAGE_CHANGED, 62, NONE, "outside")                                                 \
  X(STATUS_PROMPT, 63, WORDS, "lib5347 SendStatusPromptMsgToGui, SendStatusPromptIdToGui") \
  X(DHCP_RELEASED, 64, NONE, "network daemon")                                             \
  X(REFRESH, 65, NONE, "GUI_NotifyRefresh, eventHandler, lib5347 audio path changes")      \
  X(CARD_FILE, 66, TEXT, "lib5347 GUI_doExtPostCard, GUI_DisplayMessage")                  \
  X(BATTERY_LEVEL, 67, TEXT, "lib5347 AUD_MT_GetBatteryLevel")                             \
  X(STREAM_STATISTICS, 68, WORDS, "outside")                                               \
  X(IMAGE_DOWNLOADED, 69, POINTER, "XML services download")                                \
  X(CHARGING_MODE, 70, NONE, "power-down to charging, updateicon on USB-only power")       \
  X(CALL_VOICEMAIL, 71, NONE, "outside")                                                   \
  X(DIRECTORY_SEARCH, 72, TEXT, "outside")                                                 \
  X(DIRECTORY_STORE, 73, TEXT, "outside")                                                  \
  X(SETTINGS_PROFILE, 74, TEXT, "wlanAuthFailed")                                          \
  X(WLAN_CONNECTED, 75, NONE, "WLAN state callback")                                       \
  X(STOP_RTP, 77, NONE, "outside")                                                         \
  X(MIDLET_SHOWN, 78, NONE, "XML services client")                                         \
  X(CALL_RELEASED, 80, NONE, "signalling")                                                 \
  X(FREE_DIGITS, 81, TEXT, "signalling")                                                   \
  X(LOGIN, 83, NONE, "the GUI task at activation; the basic application's LOGIN event")    \
  X(JAVA_CALL_ANSWER, 84, TEXT, "signalling")                                              \
  X(JAVA_CALL_NOTICE, 85, TEXT, "signalling")                                              \
  X(JAVA_PAUSE_MIDLETS, 86, NONE, "outside")                                               \
  X(SCAN_STARTED, 87, NONE, "lib5347 scan thread")                                         \
  X(SCAN_STOPPED, 88, NONE, "lib5347 GUI_StopScan")                                        \
  X(JAVA_ITEMS_CHANGED, 89, NONE, "outside")                                               \
  X(BLUETOOTH_SETTINGS, 90, NONE, "eventHandler on a Bluetooth configuration change")      \
  X(RELEASE_XML, 91, NONE, "outside")                                                      \
  X(SCANNER_UPGRADE_BEGIN, 92, NONE, "scanner firmware upgrade")                           \
  X(SCANNER_UPGRADE_END, 93, NONE, "scanner firmware upgrade")                             \
  X(SCANNER_FOCUS, 94, NONE, "outside")                                                    \
  X(SETTINGS_MODE_ON, 100, NONE, "outside")                                                \
  X(SETTINGS_MODE_OFF, 101, NONE, "outside")                                               \
  X(PUSHED_OBJECT, 200, POINTER, "ExeThread, for the push handler")                        \
  X(MINIMIZE_MIDLET, 1001, POINTER, "the basic application's Java key filter")             \
  X(PTT_HELD, 1002, POINTER, "push-to-talk hold, any thread")

#define GUI_MESSAGE_ENUM_ROW(name, code, payload, sender) GUIMSG_##name = code,
enum GuiMessageCode { GUI_MESSAGE_LIST(GUI_MESSAGE_ENUM_ROW) };
#undef GUI_MESSAGE_ENUM_ROW

enum GuiMessagePayload {
  GUIMSG_PAYLOAD_UNKNOWN,  // a code the list does not hold
  GUIMSG_PAYLOAD_POINTER,
  GUIMSG_PAYLOAD_TEXT,
  GUIMSG_PAYLOAD_WORDS,
  GUIMSG_PAYLOAD_NONE,
};

// What a code carries, from the list.
static inline enum GuiMessagePayload GUI_MessagePayload(int code) {
#define GUI_MESSAGE_PAYLOAD_ROW(name, value, payload, sender) \
  if (code == value) return GUIMSG_PAYLOAD_##payload;
  GUI_MESSAGE_LIST(GUI_MESSAGE_PAYLOAD_ROW)
#undef GUI_MESSAGE_PAYLOAD_ROW
  return GUIMSG_PAYLOAD_UNKNOWN;
}
