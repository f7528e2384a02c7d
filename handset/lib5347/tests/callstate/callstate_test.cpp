#include "lib5347/callstate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/temp_root.h"
#include "lib5347/shrec.h"
#include "libwlan/wlan_api.h"

using namespace l5347;

namespace {

class CallState : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    ASSERT_EQ(initGVRTQVarStruct(), 1);
    wlanSim_reset();
  }
  void TearDown() override {
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    RootTest::TearDown();
  }
  std::vector<uint8_t> raw() {
    void* p = nullptr;
    int h = -1;
    EXPECT_EQ(getGVRTQVarPointer(&p, &h), 0);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + CALLSTATE_SHM_SIZE);
    releaseGVRTQVarPointer(p, h);
    return bytes;
  }
};

TEST_F(CallState, AFreshRecordIsIdleAndUnregistered) {
  EXPECT_EQ(initGVRTQVarStruct(), 1) << "an existing record is kept";
  EXPECT_EQ(getCurrentCallState(), 2);
  EXPECT_EQ(SIG3_getRegisterOk(), 0);
  EXPECT_EQ(setCurrentCallState(0), 0);
  EXPECT_EQ(getCurrentCallState(), 2) << "a stored 0 reads as idle";
}

// Each setter lands at the record's offset, little-endian, as the signalling
// process reads it.
TEST_F(CallState, AccessorsWriteTheRecordLayout) {
  struct Case {
    const char* what;
    std::function<void()> set;
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"state", [] { setCurrentCallState(0x01020304); }, 0, {4, 3, 2, 1}},
      {"security", [] { setCurrentCallSecurityMode(5); }, 4, {5, 0, 0, 0}},
      {"date", [] { SIG3GUI_setDateTemplate("DD/MM/YYYYxxxxxxyyy"); }, 8,
       {'D', 'D', '/', 'M', 'M', '/', 'Y', 'Y', 'Y', 'Y', 'x', 'x', 'x', 'x', 'x', 'x', 0}},
      {"time", [] { SIG3GUI_setTimeTemplate("HH:MM"); }, 25, {'H', 'H', ':', 'M', 'M', 0}},
      {"registered", [] { SIG3_setRegisterOk(1); }, 166444, {1, 0, 0, 0}},
      {"primary line", [] { setPrimaryLineNumber("1234", "Desk"); }, 166448, {'1', '2', '3', '4', 0}},
      {"primary label", [] { setPrimaryLineNumber(nullptr, "Desk"); }, 166472, {'D', 'e', 's', 'k', 0}},
      {"basic view", [] { setBasicView(1); }, 166512, {1, 0, 0, 0}},
      {"primary", [] { SIG3GUI_setPrimaryDVX("dvx1", 0x0A000001, 2000); }, 166516, {1, 0, 0, 10}},
      {"standby", [] { SIG3GUI_setStandbyDVX("dvx2", 0x0B000002, 2001); }, 166520, {2, 0, 0, 11}},
      {"flbk", [] { SIG3GUI_setFLBK("dvx3", 0x0C000003, 2002); }, 166524, {3, 0, 0, 12}},
      {"primary port", [] { SIG3GUI_setPrimaryDVX("dvx1", 1, 0x0102); }, 166528, {2, 1}},
      {"standby port", [] { SIG3GUI_setStandbyDVX("", 1, 0x0304); }, 166530, {4, 3}},
      {"flbk port", [] { SIG3GUI_setFLBK(nullptr, 1, 0x0506); }, 166532, {6, 5}},
      {"primary name", [] { SIG3GUI_setPrimaryDVX("alpha", 1, 1); }, 166534, {'a', 'l', 'p', 'h', 'a', 0}},
      {"standby name", [] { SIG3GUI_setStandbyDVX("beta", 1, 1); }, 166662, {'b', 'e', 't', 'a', 0}},
      {"flbk name", [] { SIG3GUI_setFLBK("gamma", 1, 1); }, 166790, {'g', 'a', 'm', 'm', 'a', 0}},
      {"message waiting", [] { setMessageWaiting(1); }, 166920, {1, 0, 0, 0}},
      {"forward all", [] { setCFwdAll(1); }, 166924, {1, 0, 0, 0}},
      {"line 0", [] { setMultiLineNumber(0, "100"); }, 166928, {'1', '0', '0', 0}},
      {"line 5", [] { setMultiLineNumber(5, "105"); }, 166928 + 5 * 24, {'1', '0', '5', 0}},
      {"button 0", [] { setMultiLineButtonDef(0, 7); }, 167072, {7, 0, 0, 0}},
      {"button 5", [] { setMultiLineButtonDef(5, 9); }, 167092, {9, 0, 0, 0}},
      {"unicode", [] { setUnicodeDX(1); }, 167096, {1, 0, 0, 0}},
      {"entry 0", [] { SIG3GUI_storeDVXEntry(0, 0x01020304, 0x0506); }, 167100, {4, 3, 2, 1}},
      {"entry 4", [] { SIG3GUI_storeDVXEntry(4, 0x0A0B0C0D, 0x0E0F); }, 167116, {0xD, 0xC, 0xB, 0xA}},
      {"port 4", [] { SIG3GUI_storeDVXEntry(4, 1, 0x0E0F); }, 167128, {0xF, 0xE}},
      {"line index", [] { SIG3GUI_setCurrLineIndex(5); }, 167130, {5, 0}},
      {"call index", [] { SIG3GUI_setCurrCallIndex(23); }, 167132, {23, 0}},
  };
  for (const Case& c : cases) {
    c.set();
    std::vector<uint8_t> bytes = raw();
    std::vector<uint8_t> got(bytes.begin() + c.offset, bytes.begin() + c.offset + c.bytes.size());
    EXPECT_EQ(got, c.bytes) << c.what;
  }
}

TEST_F(CallState, IndexesOutOfRangeAreRefusedWithoutHarm) {
  uint16_t idx = 0;
  ASSERT_EQ(SIG3GUI_setCurrLineIndex(3), 0);
  EXPECT_EQ(SIG3GUI_setCurrLineIndex(6), 0);
  ASSERT_EQ(SIG3GUI_getCurrLineIndex(&idx), 0);
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(SIG3GUI_setCurrCallIndex(24), 0);
  ASSERT_EQ(SIG3GUI_getCurrCallIndex(&idx), 0);
  EXPECT_EQ(idx, 0);

  char out[25] = {};
  ASSERT_EQ(setMultiLineNumber(0, "4711"), 0);
  EXPECT_EQ(getMultiLineNumber(6, out), -1);
  EXPECT_EQ(getMultiLineNumber(-1, out), -1);
  EXPECT_EQ(getMultiLineNumber(0, out), 0);
  EXPECT_STREQ(out, "4711");
  EXPECT_EQ(getMultiLineButtonDef(6), -1);
  EXPECT_EQ(SIG3GUI_storeDVXEntry(5, 1, 1), -1);
}

TEST_F(CallState, FixedWidthTextsFillTheirFields) {
  std::string number(30, '9');
  ASSERT_EQ(setPrimaryLineNumber(number.c_str(), "L"), 0);
  char out[25] = {};
  char label[41] = {};
  ASSERT_EQ(getPrimaryLineNumber(out, label), 0);
  EXPECT_EQ(std::string(out), std::string(24, '9')) << "24 bytes, no NUL in the field";
  EXPECT_STREQ(label, "L");

  // Templates: 16 characters at most, always terminated for a 17-byte buffer.
  char tmpl[17];
  std::memset(tmpl, 'x', sizeof tmpl);
  ASSERT_EQ(SIG3GUI_setDateTemplate("0123456789abcdefOVER"), 1);
  ASSERT_EQ(SIG3GUI_getDateTemplate(tmpl), 1);
  EXPECT_STREQ(tmpl, "0123456789abcdef");
  EXPECT_EQ(SIG3GUI_getTimeTemplate(nullptr), 0);
  EXPECT_EQ(SIG3GUI_setTimeTemplate(nullptr), 0);
}

TEST_F(CallState, ServersAnswerOnlyWithAddressAndPort) {
  char name[CALLSTATE_SERVER_NAME_SIZE];
  uint32_t addr = 9;
  uint16_t port = 9;
  ASSERT_EQ(SIG3GUI_setStandbyDVX("standby", 0x0100007F, 0), 0);
  EXPECT_EQ(SIG3GUI_getStandbyDVX(name, &addr, &port), 0);
  EXPECT_EQ(addr, 0x0100007Fu);
  EXPECT_EQ(port, 0);
  EXPECT_STREQ(name, "standby");
  ASSERT_EQ(SIG3GUI_setPrimaryDVX(nullptr, 0x0100007F, 2000), 0);
  EXPECT_EQ(SIG3GUI_getPrimaryDVX(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(SIG3GUI_getPrimaryDVX(name, nullptr, nullptr), 1);
  EXPECT_STREQ(name, "");

  ASSERT_EQ(SIG3GUI_storeDVXEntry(1, 0x0100007F, 2000), 0);
  ASSERT_EQ(SIG3GUI_storeDVXEntry(3, 0x0100007F, 2000), 0);
  EXPECT_EQ(SIG3GUI_FindDVXEntry(0x0100007F, 2000), 1);
  EXPECT_EQ(SIG3GUI_FindDVXEntry(0x0100007F, 2001), -1);
}

TEST_F(CallState, ResetKeepsTemplatesNamesAndIndexes) {
  SIG3GUI_setDateTemplate("DD.MM");
  SIG3GUI_setFLBK("fallback", 0x0A000001, 2000);
  SIG3GUI_setPrimaryDVX("primary", 0x0A000002, 2000);
  SIG3GUI_setCurrLineIndex(2);
  SIG3GUI_storeDVXEntry(0, 1, 1);
  setCurrentCallState(7);
  SIG3_setRegisterOk(1);
  setBasicView(1);
  setMultiLineButtonDef(3, 5);
  ASSERT_EQ(resetGVRTQVarStruct(), 0);

  EXPECT_EQ(getCurrentCallState(), 2);
  EXPECT_EQ(SIG3_getRegisterOk(), 0);
  EXPECT_EQ(getMultiLineButtonDef(3), 0);
  EXPECT_EQ(SIG3GUI_FindDVXEntry(1, 1), -1);
  EXPECT_EQ(getBasicView(), 1);
  char name[CALLSTATE_SERVER_NAME_SIZE];
  uint32_t addr = 0;
  uint16_t port = 0;
  EXPECT_EQ(SIG3GUI_getPrimaryDVX(name, &addr, &port), 0);
  EXPECT_STREQ(name, "primary");
  EXPECT_EQ(SIG3GUI_getFLBK(name, &addr, &port), 0) << "fallback port cleared, address kept";
  EXPECT_EQ(addr, 0x0A000001u);
  uint16_t idx = 0;
  SIG3GUI_getCurrLineIndex(&idx);
  EXPECT_EQ(idx, 2);
  char tmpl[17];
  SIG3GUI_getDateTemplate(tmpl);
  EXPECT_STREQ(tmpl, "DD.MM");
}

// A walk that holds the record may call accessors on the same thread.
TEST_F(CallState, AccessorsUnderTheThreadsOwnHoldDoNotDeadlock) {
  void* p = nullptr;
  int h = -1;
  ASSERT_EQ(getGVRTQVarPointer(&p, &h), 0);
  EXPECT_EQ(setCFwdAll(1), 0);
  EXPECT_EQ(getCFwdAll(), 1);
  EXPECT_EQ(hs::ByteReader(p, CALLSTATE_SHM_SIZE).i32leAt(166924), 1);
  ASSERT_EQ(releaseGVRTQVarPointer(p, h), 0);
  EXPECT_EQ(getCFwdAll(), 1);
}

TEST_F(CallState, ASecondProcessSeesTheSameRecord) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int ok = initGVRTQVarStruct() == 1 && SIG3_setRegisterOk(1) == 0 &&
             SIG3GUI_setPrimaryDVX("dvx.example", 0x0100007F, 2000) == 0 &&
             setMultiLineNumber(2, "3002") == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(SIG3_getRegisterOk(), 1);
  char name[CALLSTATE_SERVER_NAME_SIZE];
  EXPECT_EQ(SIG3GUI_getPrimaryDVX(name, nullptr, nullptr), 1);
  EXPECT_STREQ(name, "dvx.example");
  char line[25] = {};
  EXPECT_EQ(getMultiLineNumber(2, line), 0);
  EXPECT_STREQ(line, "3002");
}

TEST_F(CallState, UnreachableRecordGivesTheStatedValues) {
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  EXPECT_EQ(getCurrentCallState(), 2);
  EXPECT_EQ(getMessageWaiting(), -1);
  EXPECT_EQ(getUnicodeDX(), -1);
  EXPECT_EQ(getCFwdAll(), 0);
  EXPECT_EQ(setCFwdAll(1), -1);
  uint32_t addr = 5;
  uint16_t port = 5;
  EXPECT_EQ(SIG3GUI_getFLBK(nullptr, &addr, &port), 0);
  EXPECT_EQ(addr, 0u);
  EXPECT_EQ(port, 0);
  char line[25];
  EXPECT_EQ(getMultiLineNumber(0, line), -1);
  EXPECT_EQ(SIG3GUI_FindDVXEntry(0, 0), -1);
}

TEST_F(CallState, ClassifiersOfASecureConnectionUseTheSignallingEntry) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  uint32_t server = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(SIG3GUI_storeDVXEntry(2, server, 2000), 0);
  SIG3GUI_setVrtqCosInfo(s, server, 2443);
  EXPECT_EQ(wlanSim_classifierKinds(13), 3) << "entry 2 + 11, receive and transmit";
  EXPECT_EQ(wlanSim_classifierCount(), 1);
  SIG3GUI_removeVrtqCosInfo(server, 2443);
  EXPECT_EQ(wlanSim_classifierCount(), 0) << "a 2443 connection's classifiers are removed";

  SIG3GUI_setVrtqCosInfo(s, server, 5060);
  EXPECT_EQ(wlanSim_classifierCount(), 0) << "no entry, no classifier";
  close(s);
  close(listener);
}

TEST_F(CallState, RebootCodeFileRoundTrips) {
  EXPECT_EQ(SIG3_LastError(1, 0), 0) << "a new, empty file reads 0";
  EXPECT_EQ(SIG3_LastError(0, 0x12345678), 0);
  EXPECT_EQ(SIG3_LastError(1, 0), 0x12345678);
  std::ifstream f(hs::resolvePath("/etc/vrtqrebootcode"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(bytes, std::string("\x78\x56\x34\x12", 4));
}

TEST_F(CallState, DeviceCapabilities) {
  EXPECT_EQ(SIG3GUI_IsGetDeviceCaps("  \n<getDeviceCaps/>"), 1);
  EXPECT_EQ(SIG3GUI_IsGetDeviceCaps("<getDeviceCaps />"), 0);
  EXPECT_EQ(SIG3GUI_IsGetDeviceCaps(nullptr), 0);
  char out[CALLSTATE_DEVICE_CAPS_MAX + 1];
  ASSERT_EQ(SIG3GUI_GetDeviceCaps(out), 0);
  std::string caps(out);
  EXPECT_NE(caps.find("<acceptLanguage>en</acceptLanguage>"), std::string::npos) << caps;
  EXPECT_NE(caps.find("<acceptCharset>utf-8,iso-8859-1;q=0.8</acceptCharset>"), std::string::npos);
  EXPECT_EQ(caps.rfind("<getDeviceCapsResponse><physical><modelNumber>HQ-5368T</modelNumber>", 0), 0u);
}

}  // namespace
