#include <gtest/gtest.h>

#include "ui/services.h"

namespace {

int first(int) {
  return 1;
}
int second(int) {
  return 2;
}

struct Row {
  const char* name;
  int (*handler)(int);
};
const Row kTable[] = {{"APP_INIT", first}, {"MENU", second}, {nullptr, nullptr}, {"HIDDEN", first}};

TEST(Lookup, EventRowsByExactNameUpToTheEnd) {
  ASSERT_NE(findEventEntry(kTable, "MENU"), nullptr);
  EXPECT_EQ(findEventEntry(kTable, "MENU")->handler(0), 2);
  EXPECT_EQ(findEventEntry(kTable, "APP_INIT"), &kTable[0]);
  // No prefix or case folding, and nothing past the ending row.
  EXPECT_EQ(findEventEntry(kTable, "MEN"), nullptr);
  EXPECT_EQ(findEventEntry(kTable, "menu"), nullptr);
  EXPECT_EQ(findEventEntry(kTable, "HIDDEN"), nullptr);
  EXPECT_EQ(findEventEntry(kTable, nullptr), nullptr);
}

struct NumberedRow {
  int code;
  int (*handler)(int);
};
const NumberedRow kNumbered[] = {{7, first}, {0, second}, {-3, first}};

TEST(Lookup, NumberedRowsByCode) {
  ASSERT_NE(findEventEntry(kNumbered, 0), nullptr);
  EXPECT_EQ(findEventEntry(kNumbered, 0)->handler(0), 2);
  EXPECT_EQ(findEventEntry(kNumbered, 7), &kNumbered[0]);
  EXPECT_EQ(findEventEntry(kNumbered, -3), &kNumbered[2]);
  EXPECT_EQ(findEventEntry(kNumbered, 8), nullptr);
}

TEST(Lookup, InputIdsAndUpperCase) {
  EXPECT_EQ(lookupInputId("EnterPass"), 1085);
  EXPECT_EQ(lookupInputId("DHCP"), 15);
  EXPECT_EQ(lookupInputId("dhcp"), 0);
  EXPECT_EQ(lookupInputId(""), 0);
  EXPECT_EQ(lookupInputId(nullptr), 0);
  EXPECT_EQ(GUI_ToUpper('a'), 'A');
  EXPECT_EQ(GUI_ToUpper('z'), 'Z');
  EXPECT_EQ(GUI_ToUpper('A'), 'A');
  EXPECT_EQ(GUI_ToUpper('{'), '{');
  EXPECT_EQ(GUI_ToUpper('`'), '`');
  EXPECT_EQ(GUI_ToUpper(0xE4), 0xE4);
}

}  // namespace
