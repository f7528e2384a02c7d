// XML and CSV import and export of the directory.
#include "perdir/impexp.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hs/path.h"
#include "lib5347/hashidx.h"
#include "perdir/directory.h"

namespace l5347::perdir {

namespace {

struct XmlName {
  int code;
  const char* name;
};
// perdir_xml_parser_table
const XmlName kXmlNames[] = {
    {1, "addContact"}, {2, "updateContact"}, {100, "vCard"},    {101, "uid"},      {102, "N"},
    {103, "Family"},   {104, "Given"},       {105, "NICKNAME"}, {106, "ORG"},      {107, "Orgname"},
    {108, "TITLE"},    {109, "TEL"},         {110, "type"},     {111, "spddial"},  {112, "DEFTEL"},
    {113, "PREF"},     {114, "ADR"},         {115, "Street"},   {116, "Locality"}, {117, "Pcode"},
    {118, "Region"},   {119, "Country"},     {120, "EMAIL"},    {121, "IMPP"},
};
// perdir_xml_enum_table
const XmlName kXmlTypes[] = {{1, "work"}, {2, "home"},  {3, "cell"},
                             {4, "fax"},  {4, "other"}, {5, "internet"}};
const char* const kPhoneTypeNames[PERDIR_PHONES] = {"work", "home", "cell", "other"};

int codeOf(const XmlName* table, size_t n, std::string_view name) {
  for (size_t i = 0; i < n; ++i)
    if (name == table[i].name) return table[i].code;
  return 0;
}

// A decimal number; false when the text is not one.
bool decimal(std::string_view s, long& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  bool negative = false;
  if (s.front() == '-' || s.front() == '+') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (v < 1000000000L) v = v * 10 + (c - '0');
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

// ---- XML import ----

void XmlImport::clear() {
  std::memset(contact_.bytes, 0, PERDIR_ENTRY_SIZE);
}

bool XmlImport::nextToken(std::string_view text, size_t& pos, Token& token) {
  while (pos < text.size()) {
    token = Token{};
    std::string raw;
    bool quoted = false;
    while (pos < text.size()) {
      char c = text[pos];
      if (c == ' ' || c == '\r' || c == '\n' || c == '>') {
        ++pos;
        token.separator = true;
        break;
      }
      if (c == '=') {
        ++pos;
        token.attribute = true;
        break;
      }
      if (c == '"') {
        size_t end = text.find('"', pos + 1);
        if (end == std::string_view::npos) end = text.size();
        raw.append(text.substr(pos + 1, end - pos - 1));
        pos = end < text.size() ? end + 1 : end;
        quoted = true;
        continue;
      }
      if (c == '<' || c == '/') {
        if (!raw.empty() || quoted) break;
        ++pos;
        (c == '<' ? token.open : token.close) = true;
        continue;
      }
      raw += c;
      ++pos;
    }
    token.text = xmlDecode(raw);
    if (token.text.size() > 511) token.text.resize(511);
    if (!token.text.empty() || token.separator || token.close) return true;
  }
  return false;
}

void XmlImport::line(std::string_view text) {
  size_t pos = 0;
  Token token;
  while (nextToken(text, pos, token)) handle(token);
}

void XmlImport::handle(const Token& t) {
  int code = codeOf(kXmlNames, std::size(kXmlNames), t.text);
  if (t.close) {
    if (depth_ > 0) {
      if (context_ == 1 || context_ == 2) {
        sink_(contact_);
        clear();
      }
      --depth_;
      context_ = top();
    }
    typeCode_ = 0;
    phoneSlot_ = 3;
    textContext_ = 0;
    return;
  }
  if (t.open) {
    if (depth_ < kMaxDepth) stack_[depth_++] = code;
    context_ = code;
    typeCode_ = 0;
    phoneSlot_ = 3;
    textContext_ = 0;
    return;
  }
  if (t.attribute) {
    context_ = code;
    textContext_ = 0;
    return;
  }
  if (!t.text.empty()) {
    // Element text is cut into tokens at its spaces: the words after the
    // first join it again instead of replacing it.
    const Field* f = elementTextField(context_);
    Entry e(&contact_);
    if (f && textContext_ == context_)
      e.setText(*f, std::string(e.text(*f)) + " " + t.text);
    else
      value(context_, t.text);
    textContext_ = f ? context_ : 0;
  }
  if (t.separator) context_ = top();
}

const Field* XmlImport::elementTextField(int code) const {
  static const Field nickname = entry::nickname, title = entry::title, email = entry::email,
                     im = entry::im;
  static const Field phones[PERDIR_PHONES] = {entry::phone(0), entry::phone(1), entry::phone(2),
                                              entry::phone(3)};
  switch (code) {
    case 105:
      return &nickname;
    case 108:
      return &title;
    case 109:
      return &phones[phoneSlot_ & 3];
    case 120:
      return &email;
    case 121:
      return &im;
    default:
      return nullptr;
  }
}

void XmlImport::value(int code, const std::string& text) {
  Entry e(&contact_);
  long n = 0;
  bool number = decimal(text, n);
  switch (code) {
    case 1:
    case 2:
      clear();
      break;
    case 101:
      e.setText(entry::uuid, text);
      break;
    case 103:
      e.setText(entry::last, text);
      break;
    case 104:
      e.setText(entry::first, text);
      break;
    case 105:
      e.setText(entry::nickname, text);
      break;
    case 107:
      e.setText(entry::company, text);
      break;
    case 108:
      e.setText(entry::title, text);
      break;
    case 109:
      e.setText(entry::phone(phoneSlot_), text);
      break;
    case 110:
      typeCode_ = codeOf(kXmlTypes, std::size(kXmlTypes), text);
      phoneSlot_ = typeCode_ >= 1 && typeCode_ <= 3 ? typeCode_ - 1 : 3;
      break;
    case 111:
      if (number && n >= 2 && n <= 99) e.setU8(entry::speedDial(phoneSlot_), uint8_t(n));
      break;
    case 112:
      if (number) e.setU16(entry::defaultPhone, n >= 0 && n < PERDIR_PHONES ? uint16_t(n) : 0xFFFF);
      break;
    case 113:
      if (number && n > 0) e.setU16(entry::defaultPhone, uint16_t(phoneSlot_));
      break;
    case 115:
    case 116:
    case 117:
    case 118:
    case 119: {
      if (typeCode_ != 2) break;
      const Field f[] = {entry::street, entry::city, entry::postalCode, entry::state,
                         entry::country};
      e.setText(f[code - 115], text);
      break;
    }
    case 120:
      e.setText(entry::email, text);
      break;
    case 121:
      e.setText(entry::im, text);
      break;
    default:
      break;
  }
}

// ---- XML export ----

namespace {

// Attribute values are quoted; element text is also cut by the reader at
// spaces, "/" and "=", so those are written as references there.
std::string xmlAttr(std::string_view s) {
  return xmlTextFormat(s, 400);
}
std::string xmlText(std::string_view s) {
  std::string out;
  for (char c : xmlTextFormat(s, 400)) {
    if (c == ' ')
      out += "&#32;";
    else if (c == '/')
      out += "&#47;";
    else if (c == '=')
      out += "&#61;";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string xmlExport(const std::vector<PerdirEntry>& contacts) {
  std::string out;
  for (const PerdirEntry& c : contacts) {
    Entry e(const_cast<uint8_t*>(c.bytes));
    out += "<updateContact>\n";
    out += "<vCard uid=\"" + xmlAttr(e.text(entry::uuid)) + "\">\n";
    if (!e.text(entry::last).empty() || !e.text(entry::first).empty()) {
      out += "<N Family=\"" + xmlAttr(e.text(entry::last)) + "\"\n";
      out += "   Given=\"" + xmlAttr(e.text(entry::first)) + "\"/>\n";
    }
    if (!e.text(entry::nickname).empty())
      out += "<NICKNAME>" + xmlText(e.text(entry::nickname)) + "</NICKNAME>\n";
    if (!e.text(entry::company).empty())
      out += "<ORG Orgname=\"" + xmlAttr(e.text(entry::company)) + "\"/>\n";
    if (!e.text(entry::title).empty())
      out += "<TITLE>" + xmlText(e.text(entry::title)) + "</TITLE>\n";
    for (int p = 0; p < PERDIR_PHONES; ++p) {
      if (e.phone(p).empty()) continue;
      out += std::string("<TEL type=\"") + kPhoneTypeNames[p] + "\"";
      if (int sd = e.u8(entry::speedDial(p))) out += " spddial=" + std::to_string(sd);
      if (e.u16(entry::defaultPhone) == p) out += " PREF=1";
      out += ">" + xmlText(e.phone(p)) + "</TEL>\n";
    }
    if (!e.text(entry::street).empty() || !e.text(entry::city).empty() ||
        !e.text(entry::postalCode).empty() || !e.text(entry::state).empty() ||
        !e.text(entry::country).empty()) {
      out += "<ADR type=\"home\" Street=\"" + xmlAttr(e.text(entry::street)) + "\"\n";
      out += " Locality=\"" + xmlAttr(e.text(entry::city)) + "\"\n";
      out += " Pcode=\"" + xmlAttr(e.text(entry::postalCode)) + "\" Region=\"" +
             xmlAttr(e.text(entry::state)) + "\"\n";
      out += " Country=\"" + xmlAttr(e.text(entry::country)) + "\"/>\n";
    }
    if (!e.text(entry::email).empty())
      out += "<EMAIL type=\"internet\">" + xmlText(e.text(entry::email)) + "</EMAIL>\n";
    if (!e.text(entry::im).empty()) out += "<IMPP>" + xmlText(e.text(entry::im)) + "</IMPP>\n";
    out += "</vCard>\n</updateContact>\n";
  }
  return out;
}

// ---- CSV ----

namespace {

enum Column {
  kUuid = 1,
  kFirst = 3,
  kLast = 5,
  kNickname = 7,
  kCompany = 8,
  kJobTitle = 9,
  kBusinessStreet = 10,
  kHomeStreet = 15,
  kHomePhone = 20,
  kHomeSpeedDial = 21,
  kBusinessPhone = 22,
  kBusinessSpeedDial = 23,
  kMobilePhone = 24,
  kMobileSpeedDial = 25,
  kBusinessFax = 26,
  kFaxSpeedDial = 27,
  kOtherPhone = 28,
  kPrimaryPhone = 30,
  kEmail = 31,
  kIm = 32,
  kLabelName = 33,
  kLabelOffice = 34,
  kLabelHome = 35,
  kLabelCell = 36,
  kLabelEmail = 37,
  kLastExported = 32,
};

// Address fields in column order (street, city, state, postal code, country).
const Field kAddress[] = {entry::street, entry::city, entry::state, entry::postalCode,
                          entry::country};

// The columns that are one contact text, read and written the same way.
struct CsvText {
  int column;
  Field field;
};
const CsvText kCsvTexts[] = {
    {kUuid, entry::uuid},
    {kFirst, entry::first},
    {kLast, entry::last},
    {kNickname, entry::nickname},
    {kCompany, entry::company},
    {kJobTitle, entry::title},
    {kHomePhone, entry::phone(1)},
    {kBusinessPhone, entry::phone(0)},
    {kMobilePhone, entry::phone(2)},
    {kBusinessFax, entry::phone(3)},
    {kEmail, entry::email},
    {kIm, entry::im},
};
const Field* csvTextField(int column) {
  for (const CsvText& t : kCsvTexts)
    if (t.column == column) return &t.field;
  return nullptr;
}
// The phone slot of a speed-dial column, or -1.
int csvSpeedDialPhone(int column) {
  switch (column) {
    case kHomeSpeedDial:
      return 1;
    case kBusinessSpeedDial:
      return 0;
    case kMobileSpeedDial:
      return 2;
    case kFaxSpeedDial:
      return 3;
    default:
      return -1;
  }
}

bool startsWithCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && caseEqual(s.substr(0, prefix.size()), prefix);
}

}  // namespace

int csvColumnOf(std::string_view field) {
  std::string_view trimmed = field;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  for (int i = 1; i <= kLastExported; ++i)
    if (caseEqual(trimmed, gDir_CSV_Names[i])) return i;
  for (int i = kLabelName; i <= kLabelEmail; ++i)
    if (startsWithCase(field, gDir_CSV_Names[i])) return i;
  return 0;
}

CsvImport::Result CsvImport::nextField(std::string_view text, size_t& pos, std::string& out) {
  auto add = [this](char c) {
    if (pending_.size() < 255) pending_ += c;
  };
  if (!continued_) {
    if (pos >= text.size()) return Result::None;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    pending_.clear();
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      continued_ = true;  // inside quotes until the closing one
    } else {
      bool comma = false;
      while (pos < text.size()) {
        char c = text[pos++];
        if (c == ',') {
          comma = true;
          break;
        }
        if (c != '\r' && c != '\n') add(c);
      }
      if (comma)
        while (!pending_.empty() && pending_.back() == ' ') pending_.pop_back();
      out = std::move(pending_);
      pending_.clear();
      return Result::Field;
    }
  }
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '"') {
      if (pos + 1 < text.size() && text[pos + 1] == '"') {
        add('"');
        pos += 2;
        continue;
      }
      ++pos;
      while (pos < text.size() && text[pos] != ',') ++pos;
      if (pos < text.size()) ++pos;
      continued_ = false;
      out = std::move(pending_);
      pending_.clear();
      return Result::Field;
    }
    if (c != '\r' && c != '\n') add(c);
    ++pos;
  }
  add('\n');
  return Result::Continues;
}

void CsvImport::clearRow() {
  std::memset(contact_.bytes, 0, PERDIR_ENTRY_SIZE);
  addressKind_ = 0;
  otherPhone_.clear();
  primaryPhone_.clear();
  rowHasData_ = false;
  labelledRow_ = false;
  column_ = 0;
}

void CsvImport::line(std::string_view text) {
  size_t pos = 0;
  for (;;) {
    std::string field;
    Result r = nextField(text, pos, field);
    if (r == Result::None) break;
    // The row goes on with the next line, labels seen so far included.
    if (r == Result::Continues) return;
    if (!headerSeen_ || labelledFormat_)
      headerField(field, column_);
    else
      dataField(field, column_);
    ++column_;
  }
  if (labelledRow_) labelledFormat_ = true;
  if (labelledFormat_) {
    endRow();
  } else if (!headerSeen_) {
    headerSeen_ = true;
    clearRow();
  } else {
    endRow();
  }
}

void CsvImport::headerField(const std::string& field, int column) {
  int type = csvColumnOf(field);
  syslog(LOG_DEBUG, "CSV[%d][type=%d] = '%s'\n", column, type, field.c_str());
  Entry e(&contact_);
  if (type >= kLabelName) {
    std::string rest = field.substr(std::strlen(gDir_CSV_Names[type]));
    labelledRow_ = true;
    rowHasData_ = true;
    switch (type) {
      case kLabelName: {
        size_t space = rest.find(' ');
        if (space == std::string::npos) {
          e.setText(entry::last, rest);
        } else {
          e.setText(entry::first, rest.substr(0, space));
          e.setText(entry::last, rest.substr(space + 1));
        }
        break;
      }
      case kLabelOffice:
      case kLabelHome:
      case kLabelCell:
        e.setText(entry::phone(type - kLabelOffice), rest);
        break;
      default:
        e.setText(entry::email, rest);
        break;
    }
    return;
  }
  if (!labelledFormat_ && column < 256) columnTypes_[column] = type;
}

void CsvImport::dataField(const std::string& field, int column) {
  if (field.empty() || column >= 256) return;
  int type = columnTypes_[column];
  if (type == 0) return;
  rowHasData_ = true;
  Entry e(&contact_);
  auto speedDial = [&](int phone) {
    // Only numbers a contact may take; never cut to fit a byte.
    long n = 0;
    if (decimal(field, n) && n >= 2 && n < SPDDIAL_COUNT)
      e.setU8(entry::speedDial(phone), uint8_t(n));
  };
  if (type >= kBusinessStreet && type < kHomeStreet + 5) {
    int kind = type < kHomeStreet ? 1 : 2;
    if (addressKind_ == 0) addressKind_ = kind;
    if (addressKind_ == kind) e.setText(kAddress[(type - kBusinessStreet) % 5], field);
    return;
  }
  if (const Field* f = csvTextField(type)) {
    e.setText(*f, field);
  } else if (int phone = csvSpeedDialPhone(type); phone >= 0) {
    speedDial(phone);
  } else if (type == kOtherPhone) {
    otherPhone_ = field;
  } else if (type == kPrimaryPhone) {
    primaryPhone_ = field;
  }
}

void CsvImport::endRow() {
  if (rowHasData_) {
    Entry e(&contact_);
    if (!primaryPhone_.empty()) {
      for (int p = 0; p < PERDIR_PHONES; ++p) {
        if (e.phone(p) == std::string_view(primaryPhone_).substr(0, 31)) {
          e.setU16(entry::defaultPhone, uint16_t(p));
          break;
        }
      }
    }
    if (!otherPhone_.empty() && e.phone(3).empty()) e.setText(entry::phone(3), otherPhone_);
    sink_(contact_);
  }
  clearRow();
}

namespace {

// One CSV field as RFC 4180 quotes it: a non-empty text in double quotes
// with its double quotes doubled; an empty text as nothing.
void csvText(std::string& out, std::string_view s) {
  if (s.empty()) return;
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string csvExport(const std::vector<PerdirEntry>& contacts) {
  std::string out;
  for (int i = 1; i <= kLastExported; ++i) {
    if (i > 1) out += ',';
    out += std::string("\"") + gDir_CSV_Names[i] + "\"";
  }
  out += "\r\n";
  for (const PerdirEntry& c : contacts) {
    Entry e(const_cast<uint8_t*>(c.bytes));
    for (int i = 1; i <= kLastExported; ++i) {
      if (i > 1) out += ',';
      if (const Field* f = csvTextField(i)) {
        csvText(out, e.text(*f));
      } else if (int phone = csvSpeedDialPhone(i); phone >= 0) {
        out += std::to_string(e.u8(entry::speedDial(phone)));
      } else if (i == kPrimaryPhone) {
        int def = e.u16(entry::defaultPhone);
        if (def < PERDIR_PHONES) csvText(out, e.phone(def));
      } else if (i >= kBusinessStreet && i < kBusinessStreet + 5) {
        csvText(out, e.text(kAddress[i - kBusinessStreet]));
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace l5347::perdir

using namespace l5347::perdir;

L5347_API const char gDir_CSV_Names[PERDIR_CSV_COLUMNS + 1][PERDIR_CSV_NAME_SIZE] = {
    "Unknown",
    "UUID",
    "Title",
    "First Name",
    "Middle Name",
    "Last Name",
    "Suffix",
    "Nickname",
    "Company",
    "Job Title",
    "Business Street",
    "Business City",
    "Business State",
    "Business Postal Code",
    "Business Country",
    "Home Street",
    "Home City",
    "Home State",
    "Home Postal Code",
    "Home Country",
    "Home Phone",
    "Home Speed Dial",
    "Business Phone",
    "Business Speed Dial",
    "Mobile Phone",
    "Mobile Speed Dial",
    "Business Fax",
    "Fax Speed Dial",
    "Other Phone",
    "Other Speed Dial",
    "Primary Phone",
    "E-mail Address",
    "IM Address",
    "Name:",
    "O-Num:",
    "H-Num:",
    "C_Num:",
    "eMail:",
    "",
};

namespace {

std::vector<PerdirEntry> contactsInOrder() {
  std::vector<PerdirEntry> out;
  DirLock lock;
  if (!lock.ok()) return out;
  Dir d = lock.dir();
  int cursor = -1;
  for (;;) {
    uint16_t slot =
        sort_get_next_entry(d.u16s(rec::sortedList(0)), d.u16(rec::sortedCount(0)), &cursor);
    if (slot >= PERDIR_SLOTS) break;
    PerdirEntry c;
    std::memcpy(c.bytes, d.slot(slot).data(), PERDIR_ENTRY_SIZE);
    out.push_back(c);
  }
  return out;
}

void writeExport(char* pathOut, const char* name, bool xml) {
  std::string device = std::string(PERDIR_EXPORT_DIR) + name;
  std::strcpy(pathOut, device.c_str());
  std::vector<PerdirEntry> contacts = contactsInOrder();
  std::string text = xml ? xmlExport(contacts) : csvExport(contacts);
  FILE* f = std::fopen(hs::resolvePath(device).c_str(), "w");
  if (!f) {
    syslog(LOG_WARNING, "perdir: cannot write %s\n", device.c_str());
    return;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

constexpr size_t kLineMax = 4095;

// The next line of a CSV file, its line end included, at most kLineMax bytes
// of it: the rest of a longer row is skipped, not read as a row of its own
// (also when a NUL cuts the row's text short). False at the end of the file.
bool readCsvLine(FILE* f, std::string& line) {
  line.clear();
  bool any = false;
  int c;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (line.size() < kLineMax) line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return any;
}

bool hasName(PerdirEntry& c) {
  Entry e(&c);
  for (Field f : {entry::first, entry::last, entry::nickname, entry::company}) {
    e.terminate(f);
    if (!e.text(f).empty()) return true;
  }
  return false;
}

}  // namespace

L5347_API void perdir_export_to_file(char* path, int type) {
  if (!path) return;
  if (type == PERDIR_EXPORT_XML)
    writeExport(path, PERDIR_XML_FILE, true);
  else if (type == PERDIR_EXPORT_CSV)
    writeExport(path, PERDIR_CSV_FILE, false);
  else
    path[0] = 0;
}

L5347_API void perdir_export(void) {
  char path[64];
  perdir_export_to_file(path, PERDIR_EXPORT_XML);
}

L5347_API int perdir_import_from_file(const char* path, int mode, int duplicateMode) {
  if (!path || !*path) return 0;
  FILE* f = std::fopen(hs::resolvePath(path).c_str(), "r");
  if (!f) return 0;
  if (mode == PERDIR_IMPORT_DELETE_ALL) {
    DirLock lock;
    if (!lock.ok()) {
      std::fclose(f);
      return 0;
    }
    removeAllRecords(lock.dir());
  }
  int stored = 0, unnamed = 0, refused = 0;
  // One contact per hold of the directory, so a long import never keeps the
  // other tasks out for long.
  ContactSink sink = [&](PerdirEntry& c) {
    if (!hasName(c)) {
      ++unnamed;
      return;
    }
    DirLock lock;
    if (!lock.ok()) {
      ++refused;
      return;
    }
    Dir d = lock.dir();
    Entry e(&c);
    if (duplicateMode == PERDIR_DUP_BY_NAME) {
      PerdirEntry dup;
      if (findDuplicateName(d, e.text(entry::first), e.text(entry::last), e.text(entry::nickname),
                            e.text(entry::company), &dup))
        e.setText(entry::uuid, Entry(&dup).text(entry::uuid));
    }
    if (importNewRec(d, c, mode) != 0)
      ++stored;
    else
      ++refused;
  };
  size_t n = std::strlen(path);
  bool csv = n >= 4 && caseEqual(std::string_view(path + n - 4), ".csv");
  XmlImport xml(sink);
  CsvImport table(sink);
  if (csv) {
    std::string line;
    while (readCsvLine(f, line)) table.line(std::string_view(line.c_str()));
  } else {
    char line[kLineMax + 1];
    while (std::fgets(line, sizeof line, f)) xml.line(line);
  }
  std::fclose(f);
  if (unnamed || refused)
    syslog(LOG_WARNING,
           "perdir: import of %s stored %d contacts; %d had no name, %d did not fit (at most %d "
           "contacts)\n",
           path, stored, unnamed, refused, PERDIR_MAX_CONTACTS);
  return stored;
}

L5347_API int perdir_import(void) {
  return perdir_import_from_file(PERDIR_EXPORT_DIR PERDIR_XML_FILE, PERDIR_IMPORT_MERGE, 1);
}
