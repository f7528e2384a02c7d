// Java VM bridge: commands to the VM over TCP 127.0.0.1:13322, key presses as
// datagrams to "/var/log/KEYBOARD", the MIDlet's frame buffer and the VM's
// MIDlet state table in shared memory.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

#define JWC_CMD_PORT 13322
#define JWC_CMD_SIZE 256
#define JWC_CMD_DELIMITER '|'
#define JWC_KEYBOARD_PATH "/var/log/KEYBOARD"
#define JWC_DISPLAY_WIDTH 176
#define JWC_DISPLAY_HEIGHT 197
#define JWC_NON_JVM_ROWS 23
#define JWC_FRAME_SIZE (JWC_DISPLAY_WIDTH * JWC_DISPLAY_HEIGHT * 2)
#define JWC_STATE_TABLE_SIZE 692
#define JWC_STATE_ENTRIES 4
#define JWC_STATE_ENTRY_STRIDE 172
#define JWC_SYSTEM_SUITE "System Application Suite"
#define JWC_ACTIVE_MARK "/var/tmp/fwupdate.aomok"

#define JWC_KEY_PRESSED 1
#define JWC_KEY_RELEASED 2
#define JWC_KEY_REPEATED 3

// One user's view of the shared display: ids start at -1.
typedef struct JwcGuiIO {
  int semid;
  int shmid;
  void* frame;
  int ready;
  int keySocket;
} JwcGuiIO;

L5347_API int JwcGuiGetDisplayWidth(void);
L5347_API int JwcGuiGetDisplayHeigth(void);
L5347_API int JwcGuiNonJVMDisplayHeigthInUse(void);
L5347_API int JwcGuiGetMidletDisplayOffset(void);
L5347_API int JwcGuiGetMidletDisplaySize(void);
L5347_API int JwcGetSharedMemorySize(void);
L5347_API int JwcGuiGetCmdListnerPort(void);
L5347_API char JwcGuiGetCmdDelimiter(void);

// Sends the buffer (the whole 256 bytes of a command) to the VM: 0, or -1.
L5347_API int JwcGuiSendCmdToJVM(const char* buffer, int length);
// A suite id, name or URL holding "|" is refused with -1 (it would add fields).
L5347_API int JwcUpdateCallStateInfo(int callReference, int ignored, int state, int errorId);
L5347_API void SK_Notify_Call_State(int module, int applicationId, int second, int state, int errorId);
L5347_API int JwcNotifyConfigChange(void);
L5347_API int JwcGuiPauseMidlet(void);
L5347_API int JwcGuiResumeMidlet(void);
L5347_API int JwcGuiMinimizeMidlet(void);
L5347_API int JwcGuiDestroyMidlet(void);
L5347_API int jwcGuiDisplayMidletSettings(const char* suiteId);
L5347_API int JwcGuiRequestDisplayMidlet(const char* suiteId);
L5347_API int jwcGuiDestroyWithSuiteID(const char* suiteId);
L5347_API int jwcGuiResumeWithSuiteID(const char* suiteId);
L5347_API int jwcGuiResumeWithSuiteIDintParam(int suiteId);
L5347_API int jwcGuiPauseWithSuiteID(const char* suiteId);
L5347_API int jwcGuiPauseWithSuiteIDintParam(int suiteId);
L5347_API int JwcGuiRequestInstallAndDisplayMidlet(const char* url, int index);
L5347_API int JwcGuiRequestUnInstallMidlet(const char* suiteId);
// The event-manager event of class 1024 with this single word.
L5347_API int JwcGuiSendEventToGui(int event);
L5347_API int JwcIsJavaActive(void);

// The MIDlet state table.
L5347_DATA int openedMidletSuiteID;
L5347_API int NtvMdltMgr_GetMdltStateBySuiteID(int suiteId);
L5347_API const char* getJWCCardFromSuiteID(const char* suiteId);
L5347_API int anyMIDletOpen(void);
L5347_API int pauseMinimizedMidletsWithRes(void);
L5347_API int resetMidletStateTable(void);
L5347_API int jwcReset(void);
L5347_API int JwcGuiInitializeShmem(void);

// Display and keys. gui set: find existing objects; clear (the VM): create them.
L5347_API int JwcGuiGetSemaphoreId(int gui);
L5347_API int JwcGuiShmGet(int gui);
L5347_API int JwcGuiMdltMgrShmGet(void);
L5347_API int JwcGuiInitializeJVMIO(JwcGuiIO* io);
// Copies at most the frame (69344 bytes) under the display semaphore.
L5347_API int JwcGuiGetMidletDisplayContent(JwcGuiIO* io, void* out, int length);
L5347_API int JwcGuiOpenKeyboardToJVM(JwcGuiIO* io);
L5347_API int JwcGuiSendKeyPressToJVM(JwcGuiIO* io, int key, int type);
