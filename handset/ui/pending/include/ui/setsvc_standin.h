// STAND-IN (setsvc): device services and audio-path calls of the GUI that the
// settings snapshot calls and whose owner (handsetui's device services and
// prompts) has not landed them yet. Each answers inertly and logs once; the
// definitions are weak so the real ones win. Deleted when they land.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void GUI_LoadRingList(void);
// Writes the call server's version text (at least 4 bytes) and returns out.
char* SIG3GUI_getDvxVersion(char* out);
void GUI_AudioPathToHeadset(void);
void GUI_AudioPathLeaveHeadset(void);
// Message 65 to the GUI queue.
void GUI_NotifyRefresh(void);
// The GUI's headset-jack flag and its remembered current audio path.
void GUI_SetHeadsetFlag(int plugged);
void GUI_SetCurrentAudioPath(int path);

#ifdef __cplusplus
}
#endif
