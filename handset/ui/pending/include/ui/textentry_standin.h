// STAND-IN, removed at merge: the text-entry element's calls as the list
// view and the inline elements make them. The real element lives in
// ui/textentry.h; this one only shows the value as plain text.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TextEntry TextEntry;
typedef struct ListItem ListItem;
typedef struct GuiSurface GuiSurface;

TextEntry* TextEntry_Create(ListItem* item);
void TextEntry_FrameStart(TextEntry* entry);
void TextEntry_Draw(TextEntry* entry, ListItem* item, GuiSurface* surface, int x, int y, int width,
                    int focused);
int TextEntry_Key(TextEntry* entry, ListItem* item, int value, uint32_t word);
void TextEntry_Destroy(TextEntry* entry);
int TextEntry_Width(void);
// Commits a pending multi-tap character of the focused entry; 1 when there
// was one.
int TextEntry_CommitPending(void);

#ifdef __cplusplus
}
#endif
