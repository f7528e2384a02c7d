// Audio transport: commands to the audio server over two System V message
// queues (events, tones) and answers on a reply queue of this process; the
// legacy FIFO "/var/tmp/audevque" for the older path.
//
// A queue message is {long mtype = the sender's client id; int32 command code;
// data of at most 1992 bytes}, little-endian after the host-order mtype.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

#define AUD_EVENT_QUEUE_PATH "/var/tmp/audioEventQ"
#define AUD_TONE_QUEUE_PATH "/var/tmp/audioToneEventQ"
#define AUD_REPLY_QUEUE_PREFIX "/var/tmp/audrspq-"
#define AUD_LEGACY_FIFO_PATH "/var/tmp/audevque"
#define AUD_MAX_DATA 1992
#define AUD_MAX_TEXT (4 + AUD_MAX_DATA)
#define AUD_NOT_IN_TABLE 255
// How long a request waits for its answer: the server may be gone.
#define AUD_ANSWER_TIMEOUT_MS 2000

typedef struct AudEventEntry {
  const char* name;
  int code;
} AudEventEntry;

// 110 rows, names matched exactly, ended by {"", 0}.
L5347_DATA const AudEventEntry audEventTable[];

// Sends length bytes of data with code on the event / tone queue: 0, or -1.
L5347_API int sendAudioEventMsgQueue(int code, int length, const void* data);
L5347_API int sendAudioEventToneMsgQueue(int code, int length, const void* data);
// The common sender: *queueId is set up from keyPath on first use.
L5347_API int msg_send_audio(int* queueId, const char* keyPath, int code, int length, const void* data);
// words holds 2 + count words: two header words, then the command's own. With
// an answer buffer and a length the header becomes {length, reply queue id}
// and the call waits (at most AUD_ANSWER_TIMEOUT_MS) for the answer, copying
// exactly length bytes. Returns the send result, or the receive result (-1 on
// failure) when an answer was awaited.
L5347_API int sendAudioEventMsgQueueWithRsp(int code, int count, int32_t* words, int length, void* answer);
// The named command with {first, second, third, 0, 0}: 0, or 255 for a name not
// in the table (nothing sent).
L5347_API int AUD_handleEvent(const char* name, int first, int second, int third);
// With {length, reply queue, first, second, third} and the answer into answer.
L5347_API int AUD_handleEventWithRsp(const char* name, int first, int second, int third, int length,
                                     void* answer);
// On the legacy FIFO: 1, or 0 for a name not in the table.
L5347_API int AUD_handleEvent_old(const char* name, int first, int second, int third);

#ifdef __cplusplus
namespace l5347::audio {
// The client id of a process name ("gui" and "handsetui" are the GUI's, 2);
// 6 for a name not in the table.
int clientIdOf(const char* name);
// This process's name: the last component of its first command-line word.
const char* processName();
// The command code of a table name, or -1.
int commandCode(const char* name);
}  // namespace l5347::audio
#endif
