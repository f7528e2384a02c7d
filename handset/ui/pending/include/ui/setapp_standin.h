// STAND-IN (settings application): calls of the settings screens whose owners
// (the XML services application, the basic application's audio path) have not
// landed them yet. Each answers inertly; deleted when they land.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void xmlPageHoldMarkClear(void);
void GUI_ClearDelayedRequest(void);
// STAND-IN (audio path, basic application): re-arms the countdown after
// which the audio icon's default path is saved. The volume application calls
// it when it closes.
void GUI_RestartAudioIconTimer(void);

#ifdef __cplusplus
}
#endif
