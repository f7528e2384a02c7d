// The personal directory and speed-dial screens on a small contact fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/skclog.h"
#include "lib5347/callstate.h"
#include "lib5347/signalling.h"
#include "support/skclog_fixture.h"
#include "ui/appmgr.h"
#include "ui/listview.h"
#include "ui/skin.h"
#include "ui/softkeys.h"
#include "xmlservices/dxxml.h"

namespace {

using skclogtest::SkclogTest;
namespace pe = l5347::perdir::entry;

class Directory : public SkclogTest {
 protected:
  void SetUp() override {
    SkclogTest::SetUp();
    anna = addContact({"Anna", "Lee", "", "", {"5550001", "", "", ""}});
    addContact({"Anne", "Cole", "", "", {"", "5550002", "", ""}, 1});
    addContact({"Bob", "Jones", "", "", {"5550003", "", "", ""}});
    robert = addContact({"Robert", "Smith", "Bobby", "", {"", "", "5550004", ""}, 2});
    company = addContact({"", "", "", "Zorva Inc", {"5550005", "", "", ""}});
    start();
  }
  // The contact rows of a list request: {first-name pair, last-name pair, second row}.
  static std::vector<std::string> rowsOf(const std::string& list) {
    std::vector<std::string> out;
    for (int i = 0; i < SKCLOG_PAGE_ROWS && value(list, "h" + std::to_string(i)) == "0"; ++i) {
      const std::string n = std::to_string(i);
      if (value(list, "icon" + n) == "LTSPACE8") break;
      out.push_back(value(list, "nFA" + n) + value(list, "nFB" + n) + "|" + value(list, "nLA" + n) +
                    value(list, "nLB" + n) + "|" + value(list, "nNA" + n) + value(list, "nNB" + n));
    }
    return out;
  }
  // The soft keys on the screen, by id.
  static std::vector<std::string> softKeys() {
    std::vector<std::string> out;
    const auto* v = static_cast<SoftKeyView*>(GUI_Layer(1)->view);
    for (int i = 0; v != nullptr && i < v->count; ++i) out.push_back(v->items[i]->id.text());
    return out;
  }
  // Presses the soft key with that id: its request goes to the application.
  void pressSoftKey(const std::string& id) {
    const auto* v = static_cast<SoftKeyView*>(GUI_Layer(1)->view);
    for (int i = 0; v != nullptr && i < v->count; ++i) {
      if (id == v->items[i]->id.text()) {
        send(v->items[i]->onpick.text());
        return;
      }
    }
    ADD_FAILURE() << "no soft key " << id;
  }
  int anna = 0, robert = 0, company = 0;
};

TEST_F(Directory, ListShowsEveryContactWithThePageFilled) {
  send("event=PDIR&amp;init=1");
  std::string list = lastCard("pdir");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(rowsOf(list), (std::vector<std::string>{"Anna|Lee|", "Anne|Cole|", "Bob|Jones|",
                                                    "Robert|Smith|", "Zorva Inc||"}));
  // A contact with only a company shows it on the first row.
  EXPECT_EQ(value(list, "nFB4"), "Zorva Inc");
  EXPECT_EQ(value(list, "h5"), "0");
  EXPECT_EQ(value(list, "h6"), "0");
  EXPECT_FALSE(has(list, "h7"));
  EXPECT_EQ(value(list, "title"), "5550001");
  EXPECT_TRUE(sawStatus("5 Contacts"));
  EXPECT_EQ(lastCard("contactkeys"), "card=contactkeys&amp;hdel=1");
}

TEST_F(Directory, PredictiveDigitsTypedAndDeletedGiveTheSameListsBack) {
  send("event=PDIR&amp;init=1");
  std::vector<std::string> typed{lastCard("pdir")};
  for (const char* d : {"2", "6", "6", "3"}) {
    send(std::string("event=PD_DIGIT") + d);
    typed.push_back(lastCard("pdir"));
  }
  EXPECT_EQ(rowsOf(typed[4]), (std::vector<std::string>{"Anne|Cole|"})) << typed[4];
  EXPECT_EQ(value(typed[4], "nFA0"), "Anne") << "the matched part";
  EXPECT_EQ(rowsOf(typed[2]).size(), 4u) << "An, Co, Bo and Bobby";
  for (int i = 3; i >= 0; --i) {
    send("event=KEY_DELETE");
    EXPECT_EQ(lastCard("pdir"), typed[static_cast<size_t>(i)]) << "after deleting to " << i;
  }
}

TEST_F(Directory, NicknameMatchShowsOnAnIndentedSecondRow) {
  send("event=PDIR&amp;init=1");
  // "26": Anna, Anne (and Cole), Bob, and Robert through his nickname only.
  send("event=PD_DIGIT2");
  send("event=PD_DIGIT6");
  std::string list = lastCard("pdir");
  EXPECT_EQ(rowsOf(list), (std::vector<std::string>{"Anna|Lee|", "Anne|Cole|", "Bob|Jones|",
                                                    "Robert|Smith|Bobby"}));
  EXPECT_EQ(value(list, "nFA1") + "/" + value(list, "nLA1"), "An/Co");
  EXPECT_EQ(value(list, "nFA3"), "") << "his first name did not match";
  EXPECT_EQ(value(list, "nNA3"), "Bo");
  EXPECT_EQ(value(list, "lb3"), "\v         ");
  EXPECT_EQ(value(list, "sp3"), " ");
  // Four contacts on five rows: two blank rows, then one hidden.
  EXPECT_EQ(value(list, "h5"), "0");
  EXPECT_EQ(value(list, "h6"), "1");
}

TEST_F(Directory, NoMatchSplitsTheSearchText) {
  send("event=PDIR&amp;init=1");
  for (int i = 0; i < 3; ++i) send("event=PD_DIGIT9");
  std::string list = lastCard("pdirnomatch");
  EXPECT_EQ(value(list, "sA"), "999");
  EXPECT_EQ(lastCard("pbnomatchkeys"), "card=pbnomatchkeys");
  EXPECT_TRUE(lastCard("pdir").find("sA=") == std::string::npos);
  EXPECT_TRUE(sawStatus("0 Contacts"));
}

TEST_F(Directory, ContactViewAndDefaultSlot) {
  send("event=PDIR&amp;init=1");
  send("event=DETAIL");
  std::string view = lastCard("contact");
  EXPECT_EQ(value(view, "name"), "Anna Lee");
  EXPECT_EQ(value(view, "p0"), "5550001");
  EXPECT_EQ(value(view, "def0"), "icon_primary.png");
  EXPECT_EQ(value(view, "hp1"), "1");
  EXPECT_EQ(value(view, "cur"), "2");
  EXPECT_TRUE(has(view, "hem") && has(view, "had"));
  // The slot that already is the default: nothing changes, no prompt.
  send("event=SEL_PHONE&amp;pt=0");
  EXPECT_EQ(lastCard("phonekeys"), "card=phonekeys");
  send("event=DEFAULT");
  EXPECT_FALSE(sawPrompt("Primary phone updated!"));
  // Out-of-range slots change nothing either.
  send("event=SEL_PHONE&amp;pt=7");
  send("event=DEFAULT");
  EXPECT_FALSE(sawPrompt("Primary phone updated!"));
}

TEST_F(Directory, DiallingWhileOffHookSendsOnlyDialCharacters) {
  int id = addContact({"Dora", "", "", "", {"5-5*1#", "", "", ""}});
  send("event=PDIR&amp;init=1");
  send("event=PD_DIGIT3");
  send("event=PD_DIGIT6");
  ASSERT_EQ(value(lastCard("pdir"), "title"), "5-5*1#");
  (void)id;
  setCurrentCallState(1);
  size_t before = fake->messages().size();
  send("event=DIAL_CONTACT");
  // The digits go out one by one, among other messages: read until all five
  // have come (a loaded machine may take longer than one wait).
  std::string digits;
  for (int round = 0; round < 5 && digits.size() < 5; ++round) {
    fake->waitFor(before + 5 + round * 5, 2000);
    digits.clear();
    const auto messages = fake->messages();
    for (size_t i = before; i < messages.size(); ++i) {
      const auto& m = messages[i];
      if ((m.type & 0xFFFF) == SK_CLASS_EVENT && m.code() == 23)
        digits += static_cast<char>(m.argument());
    }
  }
  EXPECT_EQ(digits, "55*1#");
}

TEST_F(Directory, EditorsSaveAndRefuse) {
  send("event=PDIR&amp;init=1");
  send("event=NEW_CONTACT");
  std::string editor = lastCard("editcontact");
  EXPECT_EQ(value(editor, "title"), "New Contact");
  EXPECT_EQ(value(editor, "nlen"), "63");
  send("event=SUBMIT_CONTACT&amp;fname=&amp;lname=&amp;pabid=0");
  EXPECT_TRUE(sawStatus("Contact name required!"));
  send("event=SUBMIT_CONTACT&amp;fname=Eve&amp;lname=Park&amp;ph1=5550009&amp;pabid=0");
  EXPECT_TRUE(sawStatus("Contact Saved"));
  PerdirEntry c{};
  int id = perdir_get_info_by_name("Eve", "Park", nullptr, nullptr, &c);
  ASSERT_GT(id, 0);
  EXPECT_EQ(text(c, pe::phone(1)), "5550009");
  EXPECT_EQ(text(contact(id), pe::phone(1)), "5550009");
  // The empty default slot moved to the first number given.
  send("event=PDIR&amp;init=1");
  send("event=EDIT_CONTACT");
  EXPECT_EQ(value(lastCard("editcontact"), "title"), "Change Contact");
}

TEST_F(Directory, DirectorySaveArrivesAsFirstAndLastName) {
  DxXml_SetPendingStore("Lee, Anna", "5550199");
  send("event=APP_RESUME");
  EXPECT_FALSE(lastCard("select_store").empty());
  send("event=STORE_CONTACT&amp;dst=new");
  std::string editor = lastCard("editname");
  EXPECT_EQ(value(editor, "fnamev"), "Anna");
  EXPECT_EQ(value(editor, "lnamev"), "Lee");
  char name[64], number[64];
  EXPECT_EQ(DxXml_GetPendingStore(name, number), 0) << "taken once";
}

TEST_F(Directory, NumberStoredToAnExistingContact) {
  send("event=APP_INIT&amp;store=5550123");
  EXPECT_EQ(lastCard("select_store"), "card=select_store");
  send("event=STORE_CONTACT&amp;dst=old");
  EXPECT_EQ(lastCard("selconkeys").rfind("card=selconkeys&amp;pid=", 0), 0u);
  // An id that names no contact, and slots out of range, change nothing.
  send("event=SEL_CON_STORE&amp;pabid=9999");
  send("event=SEL_PHTYPE&amp;type=4");
  send("event=SEL_PHTYPE&amp;type=-1");
  EXPECT_EQ(text(contact(anna), pe::phone(1)), "");
  send("event=SEL_CON_STORE&amp;pabid=" + std::to_string(robert));
  EXPECT_EQ(value(lastCard("edittype"), "ph2"), "5550004");
  EXPECT_EQ(value(lastCard("edittype"), "ph0"), "(Empty)");
  send("event=SEL_PHTYPE&amp;type=3");
  EXPECT_EQ(text(contact(robert), pe::phone(3)), "5550123");
  EXPECT_EQ(value(lastCard("contact"), "cur"), "3") << "the cursor on the stored number";
  EXPECT_TRUE(sawStatus("Contact updated!"));
  // The contact view has its own keys: Back leaves for the directory, not
  // the screens of the store.
  EXPECT_EQ(softKeys(), (std::vector<std::string>{"select", "back"}));
  seen.clear();
  pressSoftKey("back");
  EXPECT_FALSE(lastCard("pdir").empty());
  EXPECT_TRUE(lastCard("editname").empty());
}

TEST_F(Directory, DeletingAContactAsksFirst) {
  send("event=PDIR&amp;init=1");
  send("event=DEL_CONTACT");
  std::string confirm = lastCard("confirm");
  EXPECT_EQ(value(confirm, "pro"), "Delete contact?");
  EXPECT_EQ(value(confirm, "all"), "0");
  send("event=DEL_NO");
  EXPECT_GT(contact(anna).bytes[l5347::perdir::entry::itemId.offset], 0);
  send("event=DEL_YES");
  EXPECT_TRUE(sawPrompt("Contact deleted!"));
  PerdirEntry gone{};
  EXPECT_EQ(perdir_get_info_by_item_id(anna, &gone), 0);
  EXPECT_TRUE(sawStatus("4 Contacts"));
}

// Delete Contact on a number's keys in the contact view, also after Primary
// made that number the default.
TEST_F(Directory, DeletingFromTheContactView) {
  for (bool yes : {false, true}) {
    send("event=PDIR&amp;init=1");
    send("event=DETAIL");
    send("event=SEL_PHONE&amp;pt=0");
    send("event=DEFAULT");
    send("event=DEL_CONTACT");
    ASSERT_FALSE(lastCard("confirm").empty());
    seen.clear();
    send(yes ? "event=DEL_YES" : "event=DEL_NO");
    PerdirEntry e{};
    if (yes) {
      EXPECT_TRUE(sawPrompt("Contact deleted!"));
      EXPECT_EQ(perdir_get_info_by_item_id(anna, &e), 0);
      EXPECT_TRUE(sawStatus("4 Contacts"));
    } else {
      EXPECT_NE(perdir_get_info_by_item_id(anna, &e), 0);
      EXPECT_EQ(value(lastCard("contact"), "name"), "Anna Lee") << "back on the contact";
    }
  }
}

// The count of matches leaves the prompt line after two seconds.
TEST_F(Directory, ContactCountLeavesThePromptLine) {
  Status_Reset();
  send("event=PDIR&amp;init=1");
  EXPECT_STREQ(currentStatusText(), "5 Contacts");
  Status_CountDown();
  EXPECT_STREQ(currentStatusText(), "5 Contacts");
  Status_CountDown();
  EXPECT_STREQ(currentStatusText(), "");
}

TEST_F(Directory, SpeedDialOneIsVoiceMail) {
  send("event=SPDLIST&amp;init=1");
  send("event=SEL_SP&amp;spdno=0&amp;reason=del");
  EXPECT_TRUE(sawPrompt("That key is not active here"));
  EXPECT_TRUE(lastCard("confirm").empty());
  size_t before = fake->messages().size();
  send("event=SEL_SP&amp;spdno=0");
  ASSERT_TRUE(fake->waitFor(before + 1));
  bool voiceMail = false;
  for (const auto& m : fake->messages())
    voiceMail = voiceMail || ((m.type & 0xFFFF) == SK_CLASS_EVENT && m.code() == 10);
  EXPECT_TRUE(voiceMail);
  // Speed-dial numbers out of range act on nothing.
  seen.clear();
  send("event=SEL_SP&amp;spdno=127&amp;reason=del");
  send("event=SEL_SP&amp;spdno=-1&amp;reason=del");
  EXPECT_TRUE(lastCard("confirm").empty());
}

TEST_F(Directory, SpeedDialListHas99RowsAndAssigns) {
  send("event=SPDLIST&amp;init=1");
  std::string list = lastCard("spdiallist");
  EXPECT_EQ(value(list, "phone0"), "CALLVM");
  EXPECT_EQ(value(list, "name1"), "(Unassigned)");
  EXPECT_TRUE(has(list, "name98"));
  EXPECT_FALSE(has(list, "name99"));
  EXPECT_EQ(value(list, "pro"), "(Empty)\n");
  // Speed dial 2 for Robert's cell phone, picked from the list.
  send("event=SEL_SP&amp;spdno=1&amp;reason=set");
  ASSERT_FALSE(lastCard("pdir").empty());
  EXPECT_EQ(lastCard("newspkeys"), "card=newspkeys&amp;h1=0&amp;ev=DETAIL&amp;hdel=1");
  send("event=PD_DIGIT7");
  // Select on the predictive list opens the numbers of the contact.
  pressSoftKey("sel");
  std::string numbers = lastCard("viewnumbers");
  EXPECT_EQ(value(numbers, "name"), "Robert Smith");
  EXPECT_EQ(value(numbers, "spno"), "1");
  send("event=ASSIGN_SPDIAL&amp;pt=2");
  EXPECT_TRUE(sawStatus("Speed Dial 2 assigned!"));
  list = lastCard("spdiallist");
  EXPECT_EQ(value(list, "name1"), "Robert Smith");
  EXPECT_EQ(value(list, "phone1"), "5550004");
  EXPECT_EQ(value(list, "i1"), "icon_cell.png");
  send("event=SP_HILITE&amp;sphi=1");
  EXPECT_EQ(lastCard("spdelkeys"), "card=spdelkeys&amp;pro=5550004");
  send("event=SP_HILITE&amp;sphi=2");
  EXPECT_EQ(lastCard("spassignkeys"), "card=spassignkeys");
  (void)robert;
}

TEST_F(Directory, SpeedDialFromTheContactViewTakesThePickedPhone) {
  // Two numbers, the first the default: the mobile one is picked.
  ASSERT_GT(addContact({"Kim", "", "", "", {"1003", "", "5550009", ""}, 0}), 0);
  send("event=PDIR&amp;init=1");
  send("event=PD_DIGIT5");
  send("event=PD_DIGIT4");
  send("event=SEL_PHONE&amp;pt=2");
  send("event=DIAL_CONTACT&amp;reason=spdial");
  ASSERT_FALSE(lastCard("spdiallist").empty());
  seen.clear();
  send("event=SEL_SP&amp;spdno=2&amp;reason=set");
  EXPECT_TRUE(sawStatus("Speed Dial 3 assigned!"));
  EXPECT_FALSE(lastCard("contact").empty());
  EXPECT_EQ(softKeys(), (std::vector<std::string>{"select", "back"})) << "not the speed dials'";
  send("event=SPDLIST&amp;init=1");
  std::string list = lastCard("spdiallist");
  EXPECT_EQ(value(list, "name2"), "Kim");
  EXPECT_EQ(value(list, "phone2"), "5550009");
}

TEST_F(Directory, TwoHundredContactsFillTheDirectory) {
  for (int i = perdir_get_count_sorted_item(0); i < PERDIR_MAX_CONTACTS; ++i)
    ASSERT_GT(addContact({"Name" + std::to_string(1000 + i), "", "", "", {"", "", "", ""}}), 0);
  send("event=PDIR&amp;init=1");
  EXPECT_TRUE(sawStatus("200 Contacts"));
  EXPECT_EQ(rowsOf(lastCard("pdir")).size(), static_cast<size_t>(SKCLOG_PAGE_ROWS));
  seen.clear();
  send("event=NEW_CONTACT");
  EXPECT_TRUE(sawStatus("Maximum capacity reached!"));
  EXPECT_TRUE(lastCard("editcontact").empty());
  send("event=STORE_CONTACT&amp;dst=new");
  EXPECT_TRUE(lastCard("editname").empty());
}

}  // namespace
