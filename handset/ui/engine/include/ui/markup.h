// The markup reader: tokenizer, text decoder (character, parameter and phrase
// references) and the recursive-descent parser over the 77-node grammar.
#pragma once

#include <stddef.h>

#include "ui/dict.h"

#define XML_NODES 77
#define XML_NODE_UNKNOWN 76
#define XML_PARSE_BUFFER 8704
#define XML_MAX_DEPTH 32
#define XML_MAX_ENTITY_NAME 95

// Handler codes.
#define XML_ELEMENT_START 1199
#define XML_ELEMENT_END 1200
#define XML_TEXT 1201
#define XML_START_TAG_DONE 1202
#define XML_ERROR_UNKNOWN_ELEMENT 2

// Token codes.
enum {
  XML_TOK_ERROR = 0,
  XML_TOK_END = 1,
  XML_TOK_OPEN = 2,
  XML_TOK_CLOSE_OPEN = 3,
  XML_TOK_EMPTY_END = 4,
  XML_TOK_GT = 5,
  XML_TOK_EQUALS = 6,
  XML_TOK_VALUE = 7,
  XML_TOK_NAME = 8,
  XML_TOK_TEXT = 9,
};

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XmlGrammarEntry {
  const char* name;
  int code;  // below 77: the child's node; else the attribute code
} XmlGrammarEntry;

typedef struct XmlGrammarNode {
  int handler;
  const XmlGrammarEntry* entries;
  int count;
} XmlGrammarNode;

// For XML_START_TAG_DONE the argument is the read position (const char**);
// for XML_TEXT and attributes the decoded text (const char*).
typedef int (*XmlHandler)(int code, void* argument);

const XmlGrammarNode* XML_Grammar(void);
// Installs the handler of a slot (0 to 76); returns the one it replaces.
XmlHandler XML_SetHandler(int slot, XmlHandler handler);

int XML_NextToken(const char** pos, char* out, size_t size, int textMode, Dict* params);
void XML_DecodeText(const char** pos, char* out, size_t size, int textMode, Dict* params);
int XML_Parse(const char** pos, int parent, Dict* params);

// The look-up and handler calls on the grammar. XML_FindElement returns the
// child node for an element, the element's own node for an attribute, or null.
const XmlGrammarNode* XML_FindElement(int node, const char* name, int* code);
int XML_CallHandler(int node, int code, void* argument);
void XML_Dispatch(int node, const char* attribute, const char* value);

// Decoder modes and parse control, process-wide.
void XML_SetKeepWhitespace(int on);
void XML_SetKeepNewlines(int on);
// Ends keep-newlines mode; returns its argument.
const char* XML_ClearKeepNewlines(const char* text);
void XML_SetRaw(int on);
void XML_SetHandlersSuppressed(int on);
int XML_KeepWhitespace(void);
int XML_KeepNewlines(void);
void XML_Abort(void);
int XML_ErrorCode(void);
void XML_ClearError(void);
// The parse buffer exists once the engine is initialised (or after this).
void XML_InitBuffers(void);
int XML_BuffersReady(void);

#ifdef __cplusplus
}
#endif
