// Key-pad charts: which letters each key enters in the text-entry modes, from
// /etc/5347-quib.bin (five blocks of 540 bytes: a chart name, then the
// strings of keys 0 to 9, star and pound at byte 14, 44 bytes apart), and
// the key labels derived from them.
#pragma once

#define KEYPAD_CHART_PATH "/etc/5347-quib.bin"
#define KEYPAD_CHART_FILE_SIZE 2700
#define KEYPAD_CHART_BLOCK 540
#define KEYPAD_CHART_KEYS_AT 14
#define KEYPAD_CHART_KEY_STEP 44
#define KEYPAD_CHART_KEYS 12
#define KEYPAD_LABEL_SIZE 41

#ifdef __cplusplus
extern "C" {
#endif

enum { CHART_ALPHA = 0, CHART_UPPER = 1, CHART_LOWER = 2, CHART_EQUATION = 3 };

// 0 when the file gave the charts, -1 when the built-in ones are used.
int GUI_LoadKeypadCharts(void);
// The string of a key (0 to 11: digits, star, pound) in a chart, or "".
const char* GUI_KeypadChart(int chart, int key);
// The label of a key: "Upper" string and the digit for 2 to 9, the "Alpha"
// string for 0, 1, star and pound; at most 40 bytes, cut at a character.
const char* GUI_KeyLabel(int key);

#ifdef __cplusplus
}
#endif
