#include "perdir/perdir_fixture.h"

using namespace perdir_test;
namespace pd = l5347::perdir;

namespace {

std::string decoded(const char* text) {
  char out[256];
  perdir_strcpy_from_xml_str(out, text, sizeof out);
  return out;
}

TEST(PerdirXmlText, EntitiesDecodeAndUnknownOnesStay) {
  EXPECT_EQ(decoded("&#x41;&#66;"), "AB");
  EXPECT_EQ(decoded("a&#0;b&#300;c"), "abc");
  EXPECT_EQ(decoded("&amp;&quot;&apos;&lt;&gt;"), "&\"'<>");
  EXPECT_EQ(decoded("Tom & Jerry"), "Tom & Jerry");
  EXPECT_EQ(decoded("a &foo; b"), "a &foo; b");
  EXPECT_EQ(decoded("x & y; z"), "x & y; z");

  char out[16];
  perdir_strcpy_to_xml_text_format(out, "a<\xC3\xA9", sizeof out);
  EXPECT_STREQ(out, "a&lt;&#195;");  // a unit that does not fit is left out
  perdir_strcpy_to_xml_str(out, "\"'", sizeof out);
  EXPECT_STREQ(out, "&quot;'");
  perdir_strcat_to_xml_str(out, "&&", sizeof out);
  EXPECT_STREQ(out, "&quot;'&amp;");  // the second one would not fit
  perdir_strcat_to_xml_str(out, "<a", sizeof out);
  EXPECT_STREQ(out, "&quot;'&amp;");
}

class ImpExp : public DirTest {
 protected:
  void SetUp() override {
    DirTest::SetUp();
    load();
  }
  std::string exported(int type) {
    char path[64];
    perdir_export_to_file(path, type);
    return root.readFile(path);
  }
  // The first contact with this first name.
  PerdirEntry only(const char* first) {
    PerdirEntry e{};
    perdir_search_by_names(first, nullptr, nullptr, nullptr, 0, &e, nullptr,
                           [](const PerdirEntry*, int, const PerdirEntry* c, void* out, void*) {
                             *static_cast<PerdirEntry*>(out) = *c;
                             return 0;
                           });
    return e;
  }
};

Contact tricky() {
  Contact c = named("Am\xC3\xA9lie <&>", "O\"Brien, Jr/");
  c.nickname = "Big Al";
  c.company = "R&D \"Labs\"";
  c.title = "R/D lead";
  c.phones[0] = "555 <1234>";
  c.phones[2] = "+1 (555) 9/9";
  c.defaultPhone = 2;
  c.street = "1 Main St, Apt 2";
  c.city = "Z\xC3\xBCrich";
  c.postalCode = "8000";
  c.state = "ZH";
  c.country = "CH";
  c.email = "a&b@example.com";
  c.im = "sip:x=y";
  return c;
}

void expectSame(const PerdirEntry& a, const PerdirEntry& b) {
  for (pd::Field f :
       {pd::entry::uuid, pd::entry::first, pd::entry::last, pd::entry::nickname, pd::entry::company,
        pd::entry::title, pd::entry::street, pd::entry::city, pd::entry::postalCode,
        pd::entry::state, pd::entry::country, pd::entry::email, pd::entry::im, pd::entry::phone(0),
        pd::entry::phone(1), pd::entry::phone(2), pd::entry::phone(3)})
    EXPECT_EQ(text(a, f), text(b, f)) << "field at " << f.offset;
  EXPECT_EQ(number(a, pd::entry::defaultPhone), number(b, pd::entry::defaultPhone));
}

TEST_F(ImpExp, XmlRoundTripKeepsTextsThatNeedEscaping) {
  int id = add(tricky());
  ASSERT_EQ(spddial_add_entry(7, id, 2), 1);
  PerdirEntry before = byId(id);
  std::string xml = exported(PERDIR_EXPORT_XML);
  EXPECT_NE(xml.find("&#195;&#169;"), std::string::npos);
  EXPECT_NE(xml.find("Given=\"Am&#195;&#169;lie &lt;&amp;&gt;\""), std::string::npos);
  EXPECT_NE(xml.find("<TEL type=\"cell\" spddial=7 PREF=1>"), std::string::npos);
  EXPECT_EQ(xml.find("<1234>"), std::string::npos);

  ASSERT_EQ(gDir_delete_all(), 0);
  ASSERT_EQ(perdir_import(), 1);
  PerdirEntry after = only("Am\xC3\xA9lie <&>");
  expectSame(before, after);
  SpddialEntry s;
  PerdirEntry c;
  ASSERT_EQ(spddial_get_entry(7, &s, &c), 1);
  EXPECT_EQ(text(c, pd::entry::uuid), text(before, pd::entry::uuid));
}

TEST_F(ImpExp, MergeImportOfTheOwnExportAddsNothing) {
  add(tricky());
  Contact plain = named("Plain");
  plain.phones[1] = "200";
  add(plain);
  exported(PERDIR_EXPORT_XML);
  ASSERT_EQ(perdir_flush_to_flash(), 0);
  ASSERT_EQ(perdir_import(), 2);
  EXPECT_EQ(perdir_get_count_sorted_item(0), 2);
  // The one with an address and e-mail counts as changed; the plain one not.
  EXPECT_EQ(markedCount(), 1);
}

TEST_F(ImpExp, XmlTypesDefaultsAndIgnoredParts) {
  root.writeFile("/tmp/in.xml",
                 "<?xml version=\"1.0\"?>\n<addContact><vCard uid=\"X1\">\n"
                 "<N Family=\"Lee\" Given=\"Ann\"/>\n"
                 "<TEL spddial=1>111</TEL><TEL type=\"home\" spddial=100>222</TEL>\n"
                 "<TEL type=\"work\" spddial=42>333</TEL><DEFTEL>1</DEFTEL>\n"
                 "<ADR type=\"work\" Street=\"Office 1\"/>\n"
                 "<TITLE>Head  of Sales</TITLE><TEL type=\"cell\">555 12 34</TEL></vCard>"
                 "</addContact>\n"
                 "<addContact><vCard><NICKNAME>nameless phone</NICKNAME></vCard>\n");
  EXPECT_EQ(perdir_import_from_file("/tmp/in.xml", PERDIR_IMPORT_MERGE, 1), 1);
  PerdirEntry e = only("Ann");
  EXPECT_EQ(text(e, pd::entry::phone(3)), "111");
  EXPECT_EQ(text(e, pd::entry::phone(1)), "222");
  EXPECT_EQ(number(e, pd::entry::speedDial(0)), 42u);
  EXPECT_EQ(number(e, pd::entry::speedDial(1)), 0u);
  EXPECT_EQ(number(e, pd::entry::speedDial(3)), 0u);
  EXPECT_EQ(number(e, pd::entry::defaultPhone), 1u);
  EXPECT_EQ(text(e, pd::entry::street), "");
  EXPECT_EQ(text(e, pd::entry::title), "Head of Sales");  // words of element text stay
  EXPECT_EQ(text(e, pd::entry::phone(2)), "555 12 34");
  EXPECT_EQ(text(e, pd::entry::uuid), "X1");
}

TEST_F(ImpExp, ReplacingEveryContactOfAFullDirectoryLosesNone) {
  // 200 live contacts and 56 deleted ones waiting to be written: no slot free.
  for (int i = 0; i < 200; ++i) add(named("d" + std::to_string(i)));
  for (int i = 0; i < 56; ++i) {
    PerdirEntry e;
    perdir_delete_entry(perdir_get_sorted_item(0, 0, &e));
  }
  for (int i = 0; i < 56; ++i) add(named("e" + std::to_string(i)));
  ASSERT_EQ(perdir_get_count_sorted_item(0), 200);
  exported(PERDIR_EXPORT_XML);
  EXPECT_EQ(perdir_import_from_file(PERDIR_EXPORT_DIR PERDIR_XML_FILE, PERDIR_IMPORT_REPLACE, 1),
            200);
  EXPECT_EQ(perdir_get_count_sorted_item(0), 200);
  perdir_flush_to_flash();
  EXPECT_EQ(markedCount(), 0);
  // Mode 1 starts from an empty directory.
  EXPECT_EQ(perdir_import_from_file(PERDIR_EXPORT_DIR PERDIR_XML_FILE, PERDIR_IMPORT_DELETE_ALL, 1),
            200);
  EXPECT_EQ(perdir_get_count_sorted_item(0), 200);
}

TEST_F(ImpExp, DuplicateNameModeMergesIntoTheSameNames) {
  int id = add(named("Ann", "Lee"));
  root.writeFile("/tmp/d.xml",
                 "<addContact><vCard uid=\"OTHER\"><N Family=\"lee\" Given=\"ANN\"/>"
                 "<EMAIL>ann@x</EMAIL></vCard></addContact>\n");
  EXPECT_EQ(perdir_import_from_file("/tmp/d.xml", PERDIR_IMPORT_MERGE, PERDIR_DUP_BY_NAME), 1);
  EXPECT_EQ(perdir_get_count_sorted_item(0), 1);
  EXPECT_EQ(text(byId(id), pd::entry::email), "ann@x");
}

TEST_F(ImpExp, CsvRoundTripQuotesAsRfc4180) {
  int id = add(tricky());
  ASSERT_EQ(spddial_add_entry(9, id, 0), 1);
  PerdirEntry before = byId(id);
  std::string csv = exported(PERDIR_EXPORT_CSV);
  EXPECT_EQ(csv.substr(0, 23), "\"UUID\",\"Title\",\"First N");
  EXPECT_NE(csv.find(",\"O\"\"Brien, Jr/\","), std::string::npos);
  ASSERT_EQ(gDir_delete_all(), 0);
  ASSERT_EQ(perdir_import_from_file(PERDIR_EXPORT_DIR PERDIR_CSV_FILE, PERDIR_IMPORT_MERGE, 1), 1);
  PerdirEntry after = only("Am\xC3\xA9lie <&>");
  expectSame(before, after);
  EXPECT_EQ(number(after, pd::entry::speedDial(0)), 9u);
}

TEST_F(ImpExp, CsvOfACommonAddressBook) {
  root.writeFile(
      "/tmp/book.CSV",
      "\"First Name \",\"Last Name\",\"Company\",\"Company Main Phone\",\"Business Phone\","
      "\"Business Phone 2\",\"Mobile Phone\",\"Home Street\",\"Business City\",\"E-mail Address\","
      "\"E-mail 2 Address\",\"Primary Phone\",\"Business Speed Dial\",\"Mobile Speed Dial\","
      "\"Home Speed Dial\",\"Phone\",\"Notes\"\r\n"
      "Ann,Lee,Acme,999,100,101,200,1 Home Rd,Worktown,ann@x,ann2@x,200,300,1,5,555,\"two\r\n"
      "lines, \"\"quoted\"\"\"\r\n"
      "Bob,,,,,,,,,,,,128,,,,\r\n");
  EXPECT_EQ(perdir_import_from_file("/tmp/book.CSV", PERDIR_IMPORT_MERGE, 1), 2);
  PerdirEntry e = only("Ann");
  EXPECT_EQ(text(e, pd::entry::company), "Acme");
  EXPECT_EQ(text(e, pd::entry::phone(0)), "100");
  EXPECT_EQ(text(e, pd::entry::phone(2)), "200");
  EXPECT_EQ(text(e, pd::entry::email), "ann@x");
  EXPECT_EQ(number(e, pd::entry::defaultPhone), 2u);
  EXPECT_EQ(text(e, pd::entry::street), "1 Home Rd");  // the home address came first
  EXPECT_EQ(text(e, pd::entry::city), "");
  // 300 is no speed dial (and not 300 & 0xFF = 44); 1 is reserved.
  EXPECT_EQ(number(e, pd::entry::speedDial(0)), 0u);
  EXPECT_EQ(number(e, pd::entry::speedDial(2)), 0u);
  SpddialEntry s;
  PerdirEntry c;
  EXPECT_EQ(spddial_get_entry(44, &s, &c), 0);
  EXPECT_EQ(number(only("Bob"), pd::entry::speedDial(0)), 0u);
  EXPECT_EQ(spddial_getnext_entry(1, &s, &c), 5);  // the only one taken
  EXPECT_EQ(number(c, pd::entry::speedDial(1)), 5u);
  EXPECT_EQ(spddial_getnext_entry(5, &s, &c), 0);
}

TEST_F(ImpExp, CsvFieldReader) {
  root.writeFile("/tmp/f.csv",
                 "First Name,Last Name\n"
                 "  Ann  ,  Lee  \r\n"
                 "\"a\"\"b\",c\n"
                 "\"x,y\" junk,z\n");
  EXPECT_EQ(perdir_import_from_file("/tmp/f.csv", PERDIR_IMPORT_MERGE, 1), 3);
  EXPECT_EQ(text(only("Ann"), pd::entry::last), "Lee  ");  // the last field keeps its spaces
  EXPECT_EQ(text(only("a\"b"), pd::entry::last), "c");
  EXPECT_EQ(text(only("x,y"), pd::entry::last), "z");
}

TEST_F(ImpExp, CsvLineLongerThanTheBufferIsOneRow) {
  std::string longRow = "Ann,Lee," + std::string(5000, 'x') + ",Bob\n";
  root.writeFile("/tmp/long.csv", "First Name,Last Name,Company,Nickname\n" + longRow + "Cy,Doe\n");
  // The rest of the long line ("xxx...,Bob") makes no contact of its own.
  EXPECT_EQ(perdir_import_from_file("/tmp/long.csv", PERDIR_IMPORT_MERGE, 1), 2);
  EXPECT_EQ(text(only("Ann"), pd::entry::last), "Lee");
  EXPECT_EQ(text(only("Cy"), pd::entry::last), "Doe");

  // A NUL in an over-long line ends its text but not the line.
  std::string withNul = std::string("Di,Ray,") + '\0' + std::string(5000, 'y') + ",Eve,Zed\n";
  root.writeFile("/tmp/nul.csv", "First Name,Last Name,Company,Nickname\n" + withNul + "Fay,Doe\n");
  EXPECT_EQ(perdir_import_from_file("/tmp/nul.csv", PERDIR_IMPORT_MERGE, 1), 2);
  EXPECT_EQ(text(only("Di"), pd::entry::last), "Ray");
  EXPECT_EQ(text(only("Fay"), pd::entry::last), "Doe");
}

TEST_F(ImpExp, CsvLabelledLines) {
  root.writeFile("/tmp/l.csv", "Name:Ann Lee,O-Num:100\nName:Solo,eMail:s@x\n");
  EXPECT_EQ(perdir_import_from_file("/tmp/l.csv", PERDIR_IMPORT_MERGE, 1), 2);
  PerdirEntry e = only("Ann");
  EXPECT_EQ(text(e, pd::entry::last), "Lee");
  EXPECT_EQ(text(e, pd::entry::phone(0)), "100");
  PerdirEntry solo{};
  perdir_get_info_by_name(nullptr, "Solo", nullptr, nullptr, &solo);
  EXPECT_EQ(text(solo, pd::entry::email), "s@x");

  // A labelled line whose quoted field goes on to the next line is still a
  // contact line, and so are the lines after it.
  root.writeFile("/tmp/l2.csv", "Name:Bo Ng,\"note\nmore\"\nName:Cy Ng,O-Num:300\n");
  EXPECT_EQ(perdir_import_from_file("/tmp/l2.csv", PERDIR_IMPORT_MERGE, 1), 2);
  EXPECT_EQ(text(only("Bo"), pd::entry::last), "Ng");
  EXPECT_EQ(text(only("Cy"), pd::entry::phone(0)), "300");
}

TEST_F(ImpExp, ImportedTextIsSanitised) {
  root.writeFile("/tmp/bad.csv", "First Name,Last Name\n\"A\xC0\xAF\",\"\xED\xA0\x80Z\"\n");
  EXPECT_EQ(perdir_import_from_file("/tmp/bad.csv", PERDIR_IMPORT_MERGE, 1), 1);
  PerdirEntry e = only("A?");
  EXPECT_EQ(text(e, pd::entry::last), "?Z");
  EXPECT_EQ(perdir_import_from_file("/tmp/none.xml", 3, 1), 0);
  EXPECT_EQ(perdir_import_from_file("", 3, 1), 0);
}

}  // namespace
