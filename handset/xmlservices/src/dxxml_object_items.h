// What the ZorvaIPPhone objects' handlers share with the handlers of their
// items: the layout widths, the item being read, the line buffer and the
// item handlers the element table names.
#pragma once

#include <stddef.h>

#include <string>

#include "dxxml_internal.h"
#include "ui/listview.h"

namespace hs::dxxml::objects {

constexpr int kLabelWidth = 155;  // the text width less 21 pixels
constexpr int kTextWidth = 174;   // the text width less 2 pixels
constexpr int kFieldBreak = 132;  // an input's label wider than this puts the field below
constexpr int kMenuItems = 100;
constexpr int kDirectoryItems = 32;
constexpr int kTextLinesShown = 98;

const char* asText(void* arg);
ItemState& st();
void overflow();
void copyText(char* out, size_t size, const char* text, bool convert);
int charWidth(const char* p, int* n);
char* newViewLine();
bool lineBufferFull();
int wrapLabel(std::string& label, int index);
ListItem* newItem();
void assignUrlEvent(GuiString& s, const char* url);

int promptHandler(int code, void* arg);
int titleHandler(int code, void* arg);
int nameHandler(int code, void* arg);
int keyHandler(int code, void* arg);
int urlHandler(int code, void* arg);
int urlDownHandler(int code, void* arg);
int urlHiliteHandler(int code, void* arg);
int telephoneHandler(int code, void* arg);
int positionHandler(int code, void* arg);
int iconIndexHandler(int code, void* arg);
int indexHandler(int code, void* arg);
int widthHandler(int code, void* arg);
int heightHandler(int code, void* arg);
int depthHandler(int code, void* arg);
int dataHandler(int code, void* arg);
int ignoreHandler(int code, void* arg);
int menuItemHandler(int code, void* arg);
int softKeyHandler(int code, void* arg);
int keyItemHandler(int code, void* arg);
int displayNameHandler(int code, void* arg);
int queryParamHandler(int code, void* arg);
int inputFlagsHandler(int code, void* arg);
int defaultValueHandler(int code, void* arg);
int inputItemHandler(int code, void* arg);
int textHandler(int code, void* arg);
int iconHandler(int code, void* arg);

}  // namespace hs::dxxml::objects
