// Stand-ins for the deck engine's queue, tick and message calls, under the
// engine's own names, so the runtime builds before the engine lands. Each
// answers inertly (the queue and ticks work, the message handler only logs
// once). Nothing here is done; the engine deletes it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// In-process queues of {type, word} pairs; the path names no file.
int createQueue(int* handle, const char* path);
void closeQueue(int handle);
int sendQueueWord(int queue, uint16_t type, uint32_t word);
int sendQueueMsg(int queue, uint16_t type, void* payload);
int readQueueMsg(int queue, int* type, void** payload);
int queuePending(int queue);
int GUI_Queue(void);

// The engine's message handler for codes 0 to 50 (inert).
void GUI_HandleMessage(int code, void* word);
// The engine's one-time start (inert).
void GUI_Init(void);

// Tick threads: '%' posts 37 each second, '&' posts 38 each 100 ms.
void GUI_StartTickTasks(void);
void GUI_StartTicker(int kind);
void GUI_StopTicker(int kind);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif
// The text-entry element's built-in key chart strings (chart 0 Alpha, 1 Upper,
// 2 Lower, 3 Equation; key 0 to 11): a plain telephone layout.
const char* TextEntry_BuiltinChart(int chart, int key);
// The XML services client's execute of pushed markup (inert).
void DxXml_HandleExecute(const char* text, int push);
#ifdef __cplusplus
}
#endif
