// STAND-IN (setsvc): device services and audio-path calls of the GUI that the
// settings snapshot calls and whose owner (handsetui's device services and
// prompts) has not landed them yet. Each answers inertly and logs once; the
// definitions are weak so the real ones win. Deleted when they land.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The GUI's headset-jack flag and its remembered current audio path.
void GUI_SetHeadsetFlag(int plugged);
void GUI_SetCurrentAudioPath(int path);

#ifdef __cplusplus
}
#endif
