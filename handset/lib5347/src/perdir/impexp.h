// The XML and CSV formats of the directory, apart from the directory itself:
// the readers hand each complete contact to a sink, the writers format a list
// of contacts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib5347/perdir.h"

namespace l5347::perdir {

// Escaped for the XML file: "&", double quote, "<" and ">" as entities, any
// byte outside 0x20 to 0x7F as "&#N;"; a unit is added only while the text
// stays within size - 1 characters.
std::string xmlTextFormat(std::string_view text, size_t size);
// Entities decoded: "&#N;", "&#xH;" and the five named ones; an entity we do
// not know is kept as text.
std::string xmlDecode(std::string_view text);

using ContactSink = std::function<void(PerdirEntry&)>;

// Reads the XML file line by line; the parse state carries over lines.
class XmlImport {
 public:
  explicit XmlImport(ContactSink sink) : sink_(std::move(sink)) { clear(); }
  void line(std::string_view text);

 private:
  struct Token {
    std::string text;
    bool open = false, close = false, attribute = false, separator = false;
  };
  bool nextToken(std::string_view text, size_t& pos, Token& token);
  void handle(const Token& token);
  void value(int code, const std::string& text);
  const Field* elementTextField(int code) const;
  void clear();
  int top() const { return depth_ > 0 ? stack_[depth_ - 1] : 0; }

  static constexpr int kMaxDepth = 19;
  ContactSink sink_;
  int stack_[kMaxDepth] = {};
  int depth_ = 0;
  int context_ = 0;
  int phoneSlot_ = 3;
  int typeCode_ = 0;
  int textContext_ = 0;  // the element whose text the last token was
  PerdirEntry contact_;
};

// Reads a CSV file line by line (a quoted field may span lines).
class CsvImport {
 public:
  explicit CsvImport(ContactSink sink) : sink_(std::move(sink)) { clearRow(); }
  void line(std::string_view text);

  // The field reader: Field (out holds it), Continues (the line ended inside
  // quotes, the field goes on with the next line) or None.
  enum class Result { Field, Continues, None };
  Result nextField(std::string_view text, size_t& pos, std::string& out);

 private:
  void headerField(const std::string& field, int column);
  void dataField(const std::string& field, int column);
  void endRow();
  void clearRow();

  ContactSink sink_;
  bool continued_ = false;
  std::string pending_;
  bool headerSeen_ = false;
  bool labelledFormat_ = false;
  bool labelledRow_ = false;  // the row so far has a labelled field
  int column_ = 0;
  int columnTypes_[256] = {};
  PerdirEntry contact_;
  int addressKind_ = 0;  // 0 undecided, 1 business, 2 home
  std::string otherPhone_, primaryPhone_;
  bool rowHasData_ = false;
};

// Column of a CSV header field (whole name, any case; labels by their start),
// 0 when none.
int csvColumnOf(std::string_view field);

std::string xmlExport(const std::vector<PerdirEntry>& contacts);
std::string csvExport(const std::vector<PerdirEntry>& contacts);

}  // namespace l5347::perdir
