#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "dcf/dcfAssert.h"
#include "dcf/dcfException.h"

namespace {

std::string Report(const dcfException& e) {
  std::ostringstream os;
  e.Print(os);
  return os.str();
}

const std::string kSeparator = "  " + std::string(77, '-') + "\n";

TEST(DcfException, RaisedRangeErrorReportsThreeLines) {
  try {
    dcfThrow<dcfRangeException>(dcfRangeException("m"), 42, "f");
    FAIL() << "not raised";
  } catch (dcfException& e) {
    EXPECT_EQ(Report(e),
              "Exception: dcfRangeException  (HRESULT: 80070057)\n"
              "  (0) from: f:42\n"
              "  message: m\n");
    EXPECT_STREQ(e.GetClassName(), "dcfRangeException");
  }
}

TEST(DcfException, ResultCodesFollowTheClassUnlessSet) {
  struct Case {
    HRESULT stored;
    HRESULT expected;
  };
  dcfSequenceException seq("s");
  EXPECT_EQ(seq.GetHResult(), E_FAIL);
  dcfTargetUninitializedException uninit("u");
  EXPECT_EQ(uninit.GetHResult(), E_POINTER);
  dcfTargetDoesNotExistException missing("t");
  EXPECT_EQ(missing.GetHResult(), E_POINTER);
  EXPECT_EQ(dcfUnexpectedCallException("x").GetHResult(), E_ACCESSDENIED);
  EXPECT_EQ(dcfUnsupportedPlatformException("x").GetHResult(), DCF_E_UNSUPPORTED_PLATFORM);
  EXPECT_EQ(dcfOutOfMemoryException("x").GetHResult(), E_OUTOFMEMORY);
  EXPECT_EQ(dcfUnavailableResourceException("x").GetHResult(), E_FAIL);
  EXPECT_EQ(dcfRunTimeException("x").GetHResult(), E_FAIL);

  dcfRangeException range("r");
  range.SetHResult(E_FAIL);
  EXPECT_EQ(range.GetHResult(), E_INVALIDARG);
  range.SetHResult(E_OUTOFMEMORY);
  EXPECT_EQ(range.GetHResult(), E_OUTOFMEMORY);
  EXPECT_NE(Report(range).find("(HRESULT: 8007000e)"), std::string::npos);
  EXPECT_EQ(dcfFailed(E_FAIL), 1);
  EXPECT_EQ(dcfFailed(S_FALSE), 0);
}

TEST(DcfException, SixHandlersKeepFiveLevelsAndMarkTheOverflow) {
  dcfRunTimeException e("first");
  e.SetFile("raise.cpp", 0);
  e.SetLine(7, 0);
  for (int i = 0; i < 6; ++i) dcfAddLevel(e, "h.cpp", 100 + i, "Exception Handled");
  EXPECT_EQ(e.GetLevelIndex(), 4);
  EXPECT_STREQ(e.GetMessage(3), "Exception Handled");
  EXPECT_EQ(e.GetLine(3), 102);
  EXPECT_STREQ(e.GetMessage(4), "!!! exception levels exceeded !!!");
  EXPECT_EQ(e.GetLine(4), 105);
  EXPECT_FALSE(e.PushLevel());
  EXPECT_EQ(e.GetLevelIndex(), 4);
  std::string report = Report(e);
  EXPECT_NE(report.find("  (4) from: h.cpp:105\n  message: !!! exception levels exceeded !!!\n"),
            std::string::npos);
  EXPECT_EQ(report.find(kSeparator + "  (5)"), std::string::npos);
}

TEST(DcfException, HandledWithoutRaiseShowsSyntheticLevelAndHandledText) {
  dcfSequenceException e("only a report");
  testing::internal::CaptureStderr();
  dcfHandleException(e, "site.cpp", 9);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "HANDLED Exception: dcfSequenceException  (HRESULT: 80004005)\n"
            "  (0) <synthetic exception>\n"
            "  message: only a report\n" +
                kSeparator +
                "  (1) from: site.cpp:9\n"
                "  message: Exception Handled\n"
                "\n");
  EXPECT_STREQ(e.GetFile(0), "<exception was never thrown>");
}

TEST(DcfException, LongTextsAreCut) {
  std::string longText(400, 'x');
  dcfRunTimeException e(longText.c_str());
  e.SetFile(std::string(100, 'f').c_str(), 0);
  EXPECT_EQ(std::string(e.GetMessage(0)), std::string(319, 'x'));
  EXPECT_EQ(std::string(e.GetFile(0)), std::string(79, 'f'));
  e.SetClassName(std::string(90, 'c').c_str());
  EXPECT_EQ(std::string(e.GetClassName()).size(), 79u);
}

TEST(DcfException, DefaultRangeExceptionAndCopiesKeepTheTrail) {
  dcfRangeException d;
  EXPECT_STREQ(d.GetMessage(0), "<no message> exception was default constructed without a message");
  try {
    try {
      dcfRaise(dcfTargetDoesNotExistException, "gone");
    } catch (dcfException& e) {
      dcfAddLevel(e, "pass.cpp", 5, "tried to clean up");
      throw;
    }
  } catch (dcfTargetDoesNotExistException& e) {
    EXPECT_EQ(e.GetLevelIndex(), 1);
    EXPECT_STREQ(e.GetMessage(0), "gone");
    EXPECT_STREQ(e.GetMessage(1), "tried to clean up");
    EXPECT_NE(e.GetLine(0), 0);
  }
}

TEST(DcfException, ComBoundaryAnswersOneAfterHandling) {
  testing::internal::CaptureStderr();
  HRESULT hr = dcfComBoundary(__FILE__, __LINE__,
                              []() -> HRESULT { dcfRaise(dcfRangeException, "bad index"); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hr, 1);
  EXPECT_EQ(err.rfind("HANDLED Exception: dcfRangeException", 0), 0u);
  EXPECT_EQ(dcfComBoundary(__FILE__, __LINE__, [] { return S_OK; }), S_OK);
}

TEST(DcfAssertDeathTest, EachFormPrintsItsTextAndAborts) {
  // The assertion prints to standard output; the death test watches standard error.
  EXPECT_DEATH(
      {
        dup2(2, 1);
        const char* szC = nullptr;
        dcfAssertExists(szC != NULL);
      },
      "ASSERTION FAILED \\(Exists\\) at .*exception_test.cpp:[0-9]+:\nszC != NULL");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfAssertRange(1 > 2);
      },
      "ASSERTION FAILED \\(Range\\) at .*:[0-9]+:\n1 > 2");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfAssert(false);
      },
      "ASSERTION FAILED at .*:[0-9]+:\nfalse");
}

}  // namespace
