// The GUI task's queues: in-process pipes of {type, handle} words whose
// handles name live objects of this process, so no other process can post a
// pointer. No file is made for a queue's path.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns 0 and the handle, or -1 (handle -1).
int createQueue(int* handle, const char* path);
void closeQueue(int handle);
// Sends a raw word (a key code, a count) instead of a payload.
int sendQueueWord(int queue, uint16_t type, uint32_t word);
// Sends {type, payload}. On failure a type-44 payload (a parameter
// dictionary) is destroyed; any other stays with the caller. Returns 0 or -1.
int sendQueueMsg(int queue, uint16_t type, void* payload);
// The message types a send failure reports: the one the GUI task is handling
// and the one the deck engine handled last.
void GUI_NoteTaskMessage(int type);
void GUI_NoteEngineMessage(int type);
// Blocks for the next message; 1 with its type and payload, 0 on failure.
// A word that names no live object is dropped with a log line.
int readQueueMsg(int queue, int* type, void** payload);
// Messages waiting in the queue.
int queuePending(int queue);

// The GUI queue ("/var/tmp/XMLMSG"), created on first use.
int GUI_Queue(void);

#ifdef __cplusplus
}
#endif
