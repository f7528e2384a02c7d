// The application on a fresh root: GUI record and engine, call-state record
// with the fake signalling process in the test, an empty loaded directory.
// Every request the application posts is kept, and each card it posts is
// checked against the deck for the parameters it reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hs/testing/fake_signalling.h"
#include "lib5347/perdir.h"
#include "support/engine_fixture.h"

namespace skclogtest {

struct Seen {
  int kind;  // 0 request, 1 status line, 2 prompt, 3 inline card
  std::string text;
};

class SkclogTest : public enginetest::EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the application with extra request pairs ("&amp;src=basic").
  void start(const std::string& extra = "");
  // Posts a request to the application and runs the GUI task.
  void send(const std::string& request);
  void run();
  // The last posted request for a card ("card=NAME" or "card=NAME&amp;..."),
  // or "" when none was posted since the last clear.
  std::string lastCard(const std::string& name) const;
  std::vector<std::string> cards(const std::string& name) const;
  bool sawStatus(const std::string& text) const;
  bool sawPrompt(const std::string& text) const;
  std::string inlineCard() const;
  // A parameter's value in a request string, "" when absent; has: present.
  static std::string value(const std::string& request, const std::string& name);
  static bool has(const std::string& request, const std::string& name);

  // Contacts.
  struct Person {
    std::string first, last, nickname, company;
    std::string phones[4];
    int defaultPhone = 0;
  };
  static int addContact(const Person& p);
  static PerdirEntry contact(int id);
  static std::string text(const PerdirEntry& e, l5347::perdir::Field f);

  // One or more configured lines.
  static void setLines(int count);

  std::unique_ptr<hs::testing::FakeSignalling> fake;
  std::vector<Seen> seen;
};

}  // namespace skclogtest
