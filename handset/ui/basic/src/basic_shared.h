// What the basic application's files share: its state, the key-lock marks
// and the small helpers of its screens.
#pragma once

#include <stddef.h>

#include <atomic>
#include <string>

#include "basic_state.h"

namespace hs::ui::basic {

extern State gState;
extern std::atomic<bool> gKeyLockIcon;
extern std::atomic<int> gUnlockState;
// Set when the GUI task hands the screen over to the charging mode: its loop
// ends.
extern bool gHandOver;

// The phrase of the language in use, or the fallback when it has none.
std::string phrase(int id, const char* fallback);
bool phoneIdle();
void setText(char* dst, size_t size, const char* text);
void showDiagnostics();

// The ringer words as the screens edit them (the settings' working copy).
const GlobalModeSettings& ringerWords();

// The key pad's hooks and the star key held.
int echoAllowed();
int keyToneAllowed(int code);
int keyScreen();
void toggleVibrate();

}  // namespace hs::ui::basic
