// Device services the XML services commands reach: a key pressed in
// software, the dock, the key-pad lock and the background selection.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Presses and releases a key 100 ms apart (to the MIDlet while it owns the
// display); digits during a call also go out as telephone events.
void GUI_SimulateKeyPress(int code);
// A key to the MIDlet (action: the key-pad down, up or repeat word).
int GUI_SendKeyToJvm(int code, int action);
// The handset sits in its dock (the device-state record's dock input).
int GUI_IsDocked(void);
int GUI_KeypadIsLocked(void);
// The key-pad unlock sequence back to its resting state.
void GUI_RestoreKeypadLockState(void);
// The global-mode group's background selection (0 default, 1 custom);
// the setter writes the group.
void GUI_SetCustomBackground(int on);
int GUI_CustomBackground(void);

#ifdef __cplusplus
}
#endif
