// The text-entry element: an `item` of type "input" drawn on its list row and
// edited with the twelve keys in multi-tap fashion. Its text is the item's
// value; every change is stored in the item application's saved parameters
// under the item's name. Only the focused entry (the one at the list cursor)
// reacts to keys and requests. GUI task only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ui/dict.h"
#include "ui/softkeys.h"
#include "ui/surface.h"

#define TEXTENTRY_KEYS 12
#define TEXTENTRY_NO_KEY 255
#define TEXTENTRY_TAP_TICKS 10
#define TEXTENTRY_TEXT_MAX 319
#define TEXTENTRY_DEFAULT_MAXLEN 253
#define TEXTENTRY_WIDTH 40
#define TEXTENTRY_CHOICES_MAX 400
#define TEXTENTRY_BLINK_TICKS 10

// Item flags the entry reads.
#define ENTRY_LETTERS 0x01      // "a", "s"
#define ENTRY_DIGITS 0x02       // "n": also a long 0 gives "+"
#define ENTRY_PASS_ON 0x08      // "-": keys and requests are not consumed
#define ENTRY_STARS 0x10        // "*": every character shows as "*"
#define ENTRY_AT_START 0x20     // "c": the cursor starts at the start
#define ENTRY_DOTS 0x40         // ".": the masking shows "." instead of "*"
#define ENTRY_LOWER 0x80        // lower-case letters
#define ENTRY_EQUATION 0x100    // digits and operators
#define ENTRY_TALL 0x200        // "t": multi-line box
#define ENTRY_STEADY 0x400      // "e": no blinking, no multi-tap timing
#define ENTRY_HEX 0x800         // "h"
#define ENTRY_READ_ONLY 0x1000  // "u", "x"
#define ENTRY_CHART 0x2000      // "p": the key-pad chart's key labels
#define ENTRY_DIGITS_ONLY 0x4000
#define ENTRY_CHOICES 0x8000  // "#": the value is a choice list
#define ENTRY_MASKED (ENTRY_STARS | ENTRY_DOTS)

#ifdef __cplusplus
extern "C" {
#endif

// The element's state (24 bytes on the device).
typedef struct TextEntry {
  uint8_t tapIndex;      // which character of the pending key's list
  uint8_t tapKey;        // the pending key, TEXTENTRY_NO_KEY when none
  uint8_t tapCountdown;  // 100-ms ticks before the pending character is committed
  uint8_t blinkEnabled;
  uint16_t cursor;           // byte position in the text, at a character start
  const char* const* table;  // twelve character lists (keys 0 to 9, star, pound)
  ListItem* item;            // value, name, hint (id), flags, maximum length
  int16_t blinkCount;
  uint8_t boxX, boxY, boxWidth, boxHeight;  // the cursor box of the last drawing
} TextEntry;

// Where the entry is drawn: its row's position on a surface.
typedef struct TextEntryPlace {
  GuiSurface* surface;
  int x, y;        // the element's position on the surface
  int width;       // pixels for the entry; 0: to the surface's right edge
  int fg, bg;      // colour indexes of its row
  int atCursor;    // its row is at the list cursor
  int layoutType;  // the list view's layout (0 normal: 13 characters a tall row)
} TextEntryPlace;

// Character tables. The first four are what a key-pad chart file can replace;
// the fifth is built from the chart's key labels.
enum {
  TEXTENTRY_ALPHANUM = 0,
  TEXTENTRY_UPPER = 1,
  TEXTENTRY_LOWER = 2,
  TEXTENTRY_EQUATION = 3,
  TEXTENTRY_KEYLABELS = 4,
  TEXTENTRY_HEX = 5,
  TEXTENTRY_DIGITS_ONLY = 6,
  TEXTENTRY_TELEPHONE = 7,
  TEXTENTRY_TABLES = 8
};

// The built-in list of a key (0 to 11) in chart 0 to 3 (alphanumeric, upper,
// lower, equation), or "".
const char* TextEntry_BuiltinChart(int chart, int key);
// Points the four replaceable tables at their built-in lists.
void TextEntry_SetDefaultCharts(void);
// Points table 0 to 4 at twelve lists the caller keeps alive (null: "").
void TextEntry_SetChart(int table, const char* const keys[TEXTENTRY_KEYS]);
// The list of a key in a table (for drawing and tests).
const char* TextEntry_ChartKey(int table, int key);
// The table the item's flags choose.
int TextEntry_TableFor(uint32_t flags);

// The operations of the inline element.
TextEntry* TextEntry_Create(ListItem* item);
void TextEntry_FrameStart(TextEntry* entry);
void TextEntry_Draw(TextEntry* entry, const TextEntryPlace* place);
// value: a message code (34 release, 35 press, 36 repeat with the key in
// word, 38 the 100-ms tick) or a key code; offer each message once. Returns
// 1 when the entry changed or consumed the key.
int TextEntry_Key(TextEntry* entry, int value, uint32_t word);
void TextEntry_Destroy(TextEntry* entry);
int TextEntry_Width(int first, int second);

// The focused entry (set by drawing at the list cursor), or null.
void TextEntry_SetFocus(TextEntry* entry);
TextEntry* TextEntry_Focused(void);
// The requests for the focused entry ("event" = KEY_DELETE, KEY_DEL_CUR,
// KEY_LEFT, KEY_RIGHT, KEY_ALPHA, KEY_NUM, KEY_ALPHANUM, KEY_CLEAR).
int TextEntry_HandleEvent(Dict* params);
// Commits the focused entry's pending multi-tap character and stores its text;
// 1 when there was one.
int TextEntry_CommitPending(void);

// Choices separated by 0x1E: with an empty prefix the first choice; else what
// follows the prefix in the only choice that begins with it. 0 (and an empty
// output) when none or several begin with it.
int TextEntry_MatchChoice(const char* choices, const char* prefix, char* out, size_t size);

// UTF-8 helpers: the character count, a copy of character n (the byte count,
// 0 past the end) and its code point (0 past the end).
int TextEntry_CharCount(const char* text);
int TextEntry_CopyChar(const char* text, int n, char* out, size_t size);
unsigned TextEntry_CharCode(const char* text, int n);
// A character in the display code page: its bytes into out (4 bytes), the
// count returned.
int TextEntry_DisplayCode(unsigned codePoint, const char* utf8, int length, char* out);

// The value the list texts may publish for an item: "" for a masked entry.
const char* TextEntry_PublicValue(const ListItem* item);

// Forgets the focus and the repeat count (tests).
void TextEntry_ResetForTests(void);

#ifdef __cplusplus
}
#endif
