// Client of the barcode server ("bcServer"), the outside process that owns the
// scanner engine. Commands and replies go over "/tmp/bc_cmd" and "/tmp/bc_rep",
// events over "/tmp/bc_evt_<pid>"; the client never creates these pipes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of every command call.
enum {
  BC_OK = 0,
  BC_ERR_IO = -1,     // I/O or framing error, also status 1
  BC_ERR_PIPES = -2,  // the pipes cannot be opened or are not trustworthy
  BC_ERR_STATUS5 = -3,
  BC_ERR_BUSY = -4,  // status 3, or another client holds the channel
  BC_ERR_TIMEOUT = -5,
  BC_ERR_STATUS2 = -6,
  BC_ERR_TOO_LONG = -7,  // reply longer than the caller's buffer
  BC_ERR_STATUS7 = -9,
  BC_ERR_BAD_ARG = -10,  // bad command code or argument, also status 4
};

enum {
  BC_CMD_ISCP = 16,
  BC_CMD_ECHO = 32,
  BC_CMD_TRIGGER_START = 33,
  BC_CMD_TRIGGER_STOP = 34,
  BC_CMD_RESET_REGISTRATION = 35,
  BC_CMD_GET_WORD = 36,
  BC_CMD_SET_WORD = 37,
  BC_CMD_GET_BYTE = 38,
  BC_CMD_SET_MODE = 39,
  BC_CMD_TEXTS = 40,
  BC_CMD_BAUD_SYNC = 41,
  BC_CMD_TEXT = 48,
  BC_CMD_REGISTER = 49,
  BC_CMD_UNREGISTER = 50,
  BC_CMD_FOCUS = 51,
  BC_CMD_SHORT_TEXT = 52,
};

enum { BC_EVENT_MAX = 8192 };

// The nine characters the echo command sends and expects back.
#define BC_ECHO_TEXT "BCECHO-01"

typedef void (*BcEventCallback)(int type, const uint8_t* data, int length);

// One transaction: opens the channel, sends the command, waits for the reply
// and closes the channel again. reply/replyLength may be null.
int bcCommand(int code, const void* data, int length, void* reply, int replySize, int* replyLength);

// Makes sure a server answers. command null: the configured start command
// (default "bcServer"). The command is split into words and started without a
// shell; a bare name is looked up in /usr/sbin, /usr/bin, /sbin and /bin.
int bcEnsureServer(const char* command);

int bcRegisterEvents(BcEventCallback callback);
int bcUnregisterEvents(void);
int bcRegisterCallback(void);
int bcFocusLog(void);
int bcResetRegistration(void);
int bcQueryTfs(void);
int bcWriteTfs(int tfs);
int bcSyncBaudRate(int rate);
int bcSetScannerMode(int mode);
int bcTriggerStart(void);
int bcTriggerStop(void);
// counted: the first byte is the length, the bytes follow.
int bcSendISCP(const uint8_t* counted);
int bcGetWord(void);
int bcSetWord(int value);
int bcGetByte(void);
int bcSendTexts(const char* first, const char* second, const char* third);
int bcSendText(const char* text);
int bcSendShortText(const char* text);

// The start sequence run once by the GUI task: 1 when the client is ready.
int bcGetTFS(void);
void bcStartSetup(int mode, int load);
int bcSetupRunning(void);
void* ScannerSetup(void* arguments);
void bcCallback(int type, const uint8_t* data, int length);
// Set while a triggered scan waits for its result.
int bcScanPending(void);

// Shows a barcode on the scanner test card (the settings application's).
void GUI_ShowScanResult(const char* barcode);

#ifdef __cplusplus
}

#include <string>
#include <string_view>
#include <vector>

namespace hs::barcode {

// One command of the configured scanner command string, or a note about one
// that is not sent.
struct ScannerCommands {
  std::vector<std::vector<uint8_t>> commands;  // each 3 to 20 bytes
  std::vector<std::string> notes;              // "cmd too long: 20", "cmd too short: 2"
};
// Pairs of hexadecimal digits form bytes; any other character, and a lone
// digit, ends a command.
ScannerCommands parseScannerCommands(std::string_view text);

// Reply/event header: 0xBA, status or type, big-endian length. False when the
// four bytes are not one.
bool parseHeader(const uint8_t* bytes, size_t size, int* statusOrType, int* length);
int statusToResult(int status);

// Test seams: the reply wait (9000 ms), where log lines go (syslog by
// default), the retry pause of the registration reset (5 s).
void setReplyTimeoutMs(int ms);
void setResetRetryMs(int ms);
// How long a started server may take to make its pipes (1 s).
void setServerStartMs(int ms);
void setLogSink(void (*sink)(int level, const char* line));
// Where scan results and status texts go (the settings card and the status
// line by default; null restores them).
void setPosters(void (*href)(const char*), void (*status)(int, int, const char*));
// The configured start command ("/etc/5347-barcode.cfg", "server=" line).
std::string configuredStartCommand();
// The last barcode a scan event brought ("" before the first).
std::string lastBarcode();
// Waits (bounded) until no set-up thread runs.
bool waitSetupIdle(int ms);

}  // namespace hs::barcode
#endif
