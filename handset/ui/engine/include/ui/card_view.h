// The card build context and the element handlers that turn a card into view
// layers: display lines with inline sequences, list rows, titles, prompts,
// fonts, images, icons, timers and dates.
#pragma once

#include <stdint.h>

#include "ui/listview.h"

// Sections of a card.
#define CARD_SECTION_NONE 0
#define CARD_SECTION_UPDATE 1
#define CARD_SECTION_WINDOW 2
#define CARD_SECTION_KEYS 3

// Item types.
#define ITEM_TYPE_NONE 0
#define ITEM_TYPE_MENU 1
#define ITEM_TYPE_INPUT 2
#define ITEM_TYPE_HYPER 3
#define ITEM_TYPE_KEY 4

#define CARD_PENDING_MAX 320
#define CARD_TITLE_MAX 63
#define CARD_BACKGND_MAX 66
#define CARD_INSICON_NAME_MAX 31

#ifdef __cplusplus
extern "C" {
#endif

// Installs the handlers of the layout elements (window, background, title,
// prompt, font, icon, image, slider, call timer, date, br, rj, wrj, tall,
// frame, update).
void GUI_InstallViewHandlers(void);

int GUI_CardSection(void);
void GUI_SetCardSection(int section);
// The card has started / ended (the `card` element's handler).
void GUI_CardBegin(void);
void GUI_CardEnd(void);
void GUI_CardAttribute(int code, const char* text);

// Items: the label takes the pending text and the text; the end hands the
// item to the section (takes it in every case).
void GUI_CardItemText(ListItem* item, const char* text);
void GUI_CardItemType(const char* type, int* itemType);
void GUI_CardEndItem(ListItem* item, int itemType);

// Appends text to the current line of the line buffer being built.
void GUI_LayoutText(const char* text, int wrap);
// Inserts a line break into a label where a row overflows; returns where the
// next row line starts. The label buffer holds size bytes.
int GUI_FindWrapPoint(char* label, int size, int overflow, int lineStart, int extra, int numbered);
// The pending inline text (tests).
const char* GUI_CardPendingText(void);

#ifdef __cplusplus
}
#endif
