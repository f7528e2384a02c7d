// Stand-ins for what the text entry calls in parts not merged yet: the directory
// search screen. Each answers inertly and logs once; the lead removes this file when
// those parts land.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The directory list screen (mode 1: the search text changed).
void pdirShowList(int mode);
// Hands the directory screen the text typed into its search entry.
void pdirSetSearchText(const char* text);

#ifdef __cplusplus
}
#endif
