// Tokenizer, text decoder and parser of the user-interface markup.
#include "ui/markup.h"

#include <syslog.h>

#include <atomic>
#include <cstring>

#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "ui/guilock.h"
#include "ui/guistring.h"

namespace {

#include "grammar_table.inc"

XmlHandler gHandlers[XML_NODES] = {};
std::atomic<bool> gKeepWs{false}, gKeepNl{false}, gRaw{false}, gSuppressed{false};
std::atomic<bool> gAbort{false};
std::atomic<int> gError{0};
char* gParseBuffer = nullptr;
char gAttrName[32];

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Output with room for size - 1 bytes; multi-byte pieces go in whole
// characters, never half.
class Out {
 public:
  Out(char* buf, size_t size) : buf_(buf), room_(size > 0 ? size - 1 : 0), sized_(size > 0) {
    if (sized_) buf_[0] = '\0';
  }
  void put(char c) {
    if (len_ < room_) buf_[len_++] = c;
  }
  void putText(const char* text) {
    size_t at = 0;
    while (text[at] != '\0') {
      size_t n = GUI_Utf8Length(text + at);
      if (len_ + n > room_) return;
      std::memcpy(buf_ + len_, text + at, n);
      len_ += n;
      at += n;
    }
  }
  void putBlock(const char* bytes, size_t n) {
    if (len_ + n > room_) return;
    std::memcpy(buf_ + len_, bytes, n);
    len_ += n;
  }
  void finish() {
    if (sized_) buf_[len_] = '\0';
  }

 private:
  char* buf_;
  size_t room_;
  bool sized_;
  size_t len_ = 0;
};

bool atEnd(const char* p, char term) {
  return *p == '\0' || *p == term;
}

// "&#..." with p after "&#". Returns the position after the reference.
const char* numericRef(const char* p, char term, Out& out) {
  bool hex = *p == 'x';
  if (hex) ++p;
  unsigned n = 0;
  for (; !atEnd(p, term) && *p != ';'; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      n = (n * (hex ? 16 : 10) + (c - '0')) & 0xFF;
    } else if (hex && c >= 'a' && c <= 'f') {
      n = (n * 16 + (c - 'a' + 10)) & 0xFF;
    } else if (hex && c >= 'A' && c <= 'F') {
      n = (n * 16 + (c - 'A' + 10)) & 0xFF;
    }
  }
  if (*p == ';') ++p;
  // 0 would end the text and 0x80 would open an inline sequence.
  if (n != 0 && n != 0x80) out.put(static_cast<char>(n));
  return p;
}

// p at "&". Returns the position after the reference.
// While a card is read, its parameters are looked up through an index: a
// card of many rows names hundreds of them.
thread_local DictIndex* gParamIndex = nullptr;

const char* lookUp(Dict* params, const char* key) {
  if (gParamIndex != nullptr && gParamIndex->dict() == params) return gParamIndex->get(key);
  return static_cast<const char*>(Dict_Get(params, key));
}

const char* reference(const char* p, char term, Dict* params, Out& out) {
  static const struct {
    const char* name;
    char c;
  } kNamed[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&gt;", '>'},
                {"&lt;", '<'},  {"&nbsp;", ' '}, {"&apos;", '\''}};
  for (const auto& e : kNamed) {
    size_t n = std::strlen(e.name);
    if (std::strncmp(p, e.name, n) == 0) {
      out.put(e.c);
      return p + n;
    }
  }
  if (p[1] == '#') return numericRef(p + 2, term, out);
  if (p[1] == '@' && p[2] >= '0' && p[2] <= '9') {
    const char* q = p + 2;
    unsigned n = 0;
    while (*q >= '0' && *q <= '9') n = (n * 10 + (*q++ - '0')) & 0xFF;
    if (*q == ';') {
      if (n != 0) {
        const char seq[4] = {'\x80', '\x8A', static_cast<char>(n), '\x80'};
        out.putBlock(seq, 4);
      }
      return q + 1;
    }
  }
  const char* name = p + 1;
  const char* q = name;
  while (!atEnd(q, term) && *q != ';') ++q;
  size_t len = static_cast<size_t>(q - name);
  if (*q == ';') ++q;
  if (len <= XML_MAX_ENTITY_NAME && params != nullptr) {
    char key[XML_MAX_ENTITY_NAME + 1];
    std::memcpy(key, name, len);
    key[len] = '\0';
    const char* value = lookUp(params, key);
    if (value != nullptr) out.putText(value);
  }
  return q;
}

// p at "__". Returns the position to read on from.
const char* phraseRef(const char* p, char term, Out& out) {
  const char* name = p + 2;
  const char* semi = name;
  while (!atEnd(semi, term) && *semi != ';') ++semi;
  if (*semi != ';') {
    out.put('_');
    return p + 1;
  }
  size_t len = static_cast<size_t>(semi - name);
  bool ok = len >= 1 && len <= 47;
  for (const char* c = name; ok && c < semi; ++c) {
    if (*c == '\r' || *c == '\n') ok = false;
    if (*c == '&' && IsInvalidEscapeSeq(c) != 0) ok = false;
    if (c[0] == '_' && c[1] == '_' && c + 1 < semi) ok = false;
  }
  if (!ok) {
    out.put('_');
    out.put('_');
    return p + 2;
  }
  char key[48];
  std::memcpy(key, name, len);
  key[len] = '\0';
  char phrase[GUI_PHRASE_MAX];
  phrase[0] = '\0';
  GUI_lookupPhrase(key, phrase);
  phrase[GUI_PHRASE_MAX - 1] = '\0';
  out.putText(phrase);
  return semi + 1;
}

struct ParseState {
  bool inElement = false;
  bool nameRead = false;
  bool attrPending = false;
  bool equalsRead = false;
  bool startClosed = false;
  bool inEndTag = false;
  bool textMode = false;
};

bool parseElement(const char** pos, int parent, Dict* params, int depth, bool opened) {
  if (depth > XML_MAX_DEPTH) return false;
  ParseState s;
  s.inElement = opened;
  int node = -1;
  char* buf = gParseBuffer;
  for (;;) {
    if (gAbort.exchange(false)) return false;
    int tok = XML_NextToken(pos, buf, XML_PARSE_BUFFER + 1, s.textMode, params);
    switch (tok) {
      case XML_TOK_OPEN:
        if (!s.inElement) {
          s.inElement = true;
        } else if (s.startClosed && !s.inEndTag) {
          if (!parseElement(pos, node, params, depth + 1, true)) return false;
          s.textMode = true;
        } else {
          return false;
        }
        break;
      case XML_TOK_NAME:
        if (s.inElement && !s.nameRead) {
          int code = -1;
          const XmlGrammarNode* child = XML_FindElement(parent, buf, &code);
          if (child == nullptr || code >= XML_NODES) {
            XML_CallHandler(XML_NODE_UNKNOWN, XML_ELEMENT_START, nullptr);
            syslog(LOG_ERR, "unknown XML tag\n");
            gError = XML_ERROR_UNKNOWN_ELEMENT;
            return false;
          }
          node = code;
          s.nameRead = true;
          XML_CallHandler(node, XML_ELEMENT_START, nullptr);
        } else if (s.nameRead && !s.startClosed) {
          if (s.attrPending) return false;
          copyBounded(gAttrName, buf, sizeof(gAttrName));
          s.attrPending = true;
        } else if (!s.inEndTag) {
          return false;
        }
        break;
      case XML_TOK_EQUALS:
        if (!s.nameRead || s.startClosed || !s.attrPending || s.equalsRead) return false;
        s.equalsRead = true;
        break;
      case XML_TOK_VALUE:
        if (!s.equalsRead || s.startClosed) return false;
        XML_Dispatch(node, gAttrName, buf);
        s.attrPending = s.equalsRead = false;
        break;
      case XML_TOK_GT:
        if (s.inEndTag) {
          XML_CallHandler(node, XML_ELEMENT_END, nullptr);
          return true;
        }
        if (!s.nameRead || s.startClosed || s.attrPending) return false;
        XML_CallHandler(node, XML_START_TAG_DONE, pos);
        s.startClosed = true;
        s.textMode = true;
        break;
      case XML_TOK_EMPTY_END:
        if (!s.nameRead || s.startClosed || s.attrPending) return false;
        XML_CallHandler(node, XML_ELEMENT_END, nullptr);
        return true;
      case XML_TOK_CLOSE_OPEN:
        if (!s.startClosed || s.inEndTag) return false;
        s.inEndTag = true;
        s.textMode = false;
        break;
      case XML_TOK_TEXT:
        if (!s.textMode) return false;
        XML_CallHandler(node, XML_TEXT, buf);
        s.textMode = false;
        break;
      default:
        return false;
    }
  }
}

}  // namespace

extern "C" {

const XmlGrammarNode* XML_Grammar(void) {
  return kGrammarNodes;
}

XmlHandler XML_SetHandler(int slot, XmlHandler handler) {
  if (slot < 0 || slot >= XML_NODES) return nullptr;
  XmlHandler old = gHandlers[slot];
  gHandlers[slot] = handler;
  return old;
}

void XML_DecodeText(const char** pos, char* out, size_t size, int textMode, Dict* params) {
  const char term = textMode ? '<' : '"';
  Out o(out, size);
  const char* p = *pos;
  bool afterBreak = false;
  const bool keepWs = gKeepWs, keepNl = gKeepNl, raw = gRaw;
  while (!atEnd(p, term)) {
    char c = *p;
    if (c == '\n' && keepNl) {
      o.put('\n');
      ++p;
      continue;
    }
    if (!keepWs) {
      if (c == '\r' || c == '\n') {
        afterBreak = true;
        ++p;
        continue;
      }
      if (c == '\v') {
        o.put('\n');
        ++p;
        continue;
      }
      if (c == ' ' || c == '\t') {
        if (!afterBreak) o.put(' ');
        ++p;
        continue;
      }
      if (static_cast<unsigned char>(c) <= 28) {
        ++p;
        continue;
      }
    } else if (c == '\v') {
      o.put('\n');
    }
    afterBreak = false;
    if (c == '&' && !raw) {
      p = reference(p, term, params, o);
    } else if (c == '_' && p[1] == '_' && !raw) {
      p = phraseRef(p, term, o);
    } else {
      o.put(c);
      ++p;
    }
  }
  o.finish();
  if (*p == '"') ++p;
  *pos = p;
}

int XML_NextToken(const char** pos, char* out, size_t size, int textMode, Dict* params) {
  const char* p = *pos;
  if (*p == '\0') return XML_TOK_END;
  if (textMode) {
    XML_DecodeText(pos, out, size, 1, params);
    return XML_TOK_TEXT;
  }
  for (;;) {
    while (isSpace(*p)) ++p;
    if (p[0] == '<' && p[1] == '!') {
      const char* end = std::strstr(p, "-->");
      p = end != nullptr ? end + 3 : p + std::strlen(p);
      continue;
    }
    if (p[0] == '<' && p[1] == '?') {
      const char* end = std::strchr(p, '>');
      p = end != nullptr ? end + 1 : p + std::strlen(p);
      continue;
    }
    break;
  }
  *pos = p;
  switch (*p) {
    case '\0':
      return XML_TOK_END;
    case '<':
      if (p[1] == '/') {
        *pos = p + 2;
        return XML_TOK_CLOSE_OPEN;
      }
      *pos = p + 1;
      return XML_TOK_OPEN;
    case '/':
      if (p[1] != '>') return XML_TOK_ERROR;
      *pos = p + 2;
      return XML_TOK_EMPTY_END;
    case '>':
      *pos = p + 1;
      return XML_TOK_GT;
    case '=':
      *pos = p + 1;
      return XML_TOK_EQUALS;
    case '"':
      *pos = p + 1;
      XML_DecodeText(pos, out, size, 0, params);
      return XML_TOK_VALUE;
    default:
      break;
  }
  if (!isAlnum(*p)) return XML_TOK_ERROR;
  size_t n = 0;
  while (isAlnum(*p)) {
    if (size > 0 && n < size - 1) out[n++] = *p;
    ++p;
  }
  if (size > 0) out[n] = '\0';
  *pos = p;
  return XML_TOK_NAME;
}

int XML_Parse(const char** pos, int parent, Dict* params) {
  if (pos == nullptr || *pos == nullptr || parent < 0 || parent >= XML_NODES) return 0;
  hs::ui::GuiLockGuard lock;
  XML_InitBuffers();
  if (gParseBuffer == nullptr) return 0;
  DictIndex index(params);
  DictIndex* outer = gParamIndex;
  if (params != nullptr) gParamIndex = &index;
  const bool ok = parseElement(pos, parent, params, 1, false);
  gParamIndex = outer;
  return ok ? 1 : 0;
}

const XmlGrammarNode* XML_FindElement(int node, const char* name, int* code) {
  if (node < 0 || node >= XML_NODES || name == nullptr) return nullptr;
  const XmlGrammarNode& g = kGrammarNodes[node];
  for (int i = 0; i < g.count; ++i) {
    if (std::strcmp(g.entries[i].name, name) != 0) continue;
    if (code != nullptr) *code = g.entries[i].code;
    int c = g.entries[i].code;
    return c < XML_NODES ? &kGrammarNodes[c] : &g;
  }
  return nullptr;
}

int XML_CallHandler(int node, int code, void* argument) {
  if (gSuppressed || node < 0 || node >= XML_NODES || gHandlers[node] == nullptr) return 0;
  return gHandlers[node](code, argument);
}

void XML_Dispatch(int node, const char* attribute, const char* value) {
  int code = 0;
  if (XML_FindElement(node, attribute, &code) == nullptr || code < XML_NODES) return;
  XML_CallHandler(node, code, const_cast<char*>(value));
}

void XML_SetKeepWhitespace(int on) {
  gKeepWs = on != 0;
}
void XML_SetKeepNewlines(int on) {
  gKeepNl = on != 0;
}
const char* XML_ClearKeepNewlines(const char* text) {
  gKeepNl = false;
  return text;
}
void XML_SetRaw(int on) {
  gRaw = on != 0;
}
void XML_SetHandlersSuppressed(int on) {
  gSuppressed = on != 0;
}
int XML_KeepWhitespace(void) {
  return gKeepWs ? 1 : 0;
}
int XML_KeepNewlines(void) {
  return gKeepNl ? 1 : 0;
}
void XML_Abort(void) {
  gAbort = true;
}
int XML_ErrorCode(void) {
  return gError;
}
void XML_ClearError(void) {
  gError = 0;
}

void XML_InitBuffers(void) {
  hs::ui::GuiLockGuard lock;
  if (gParseBuffer == nullptr) gParseBuffer = static_cast<char*>(GUI_malloc(XML_PARSE_BUFFER + 1));
}

int XML_BuffersReady(void) {
  return gParseBuffer != nullptr ? 1 : 0;
}

}  // extern "C"
