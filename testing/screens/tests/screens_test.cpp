// One screenshot case of cases.txt (named by $HANDSET_SCREEN_CASE): the
// sandbox on a fresh root (set up as the case's before= words say), the case's
// steps from the idle screen (or the case named by from=), then the frame
// compared pixel for pixel with ref/<case>.png.
//
// Determinism: the radios see platform/simworld/default.conf, whose signal
// levels are fixed, and the battery stand-in reads the same level every run.
// What shows the time of day is masked: the title bar's clock on every screen
// (kClockMask), and what a case names with mask=X,Y,W,H (the idle date, call
// times). Masked pixels are left out of the comparison; the references keep
// them as they were when made.
//
// A mismatch writes <build>/testing/screens/out/<case>.actual.png and
// <case>.diff.png (differing pixels red over a faded reference).
// HANDSET_UPDATE_REFS=1 writes the frame as the reference instead. Every case
// starts from ref/idle.png, so after a change to the idle screen remake it
// first: HANDSET_UPDATE_REFS=1 ctest -R testing_screens_idle, then -R testing_screens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hs/testing/rgb_image.h"
#include "hs/testing/temp_root.h"
#include "lib5347/evmgr.h"
#include "lib5347/perdir.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"

namespace {

using hs::testing::RgbImage;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kWidth = 176, kHeight = 220;
// Without a reference to wait for, a frame counts as final once it has not
// changed for this long.
constexpr milliseconds kQuietForRefs{3000};
// Without ref/idle.png to wait for, the start-up is over after this long.
constexpr milliseconds kStartUp{45000};

struct Rect {
  int x, y, w, h;
  bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
// The background card's time and date at the left of the title bar (a
// 24-hour form of fixed width in the sandbox, so the line label after it
// stays in place).
constexpr Rect kClockMask{0, 23, 106, 20};

struct Case {
  std::string name;
  std::vector<std::string> steps;
  std::vector<Rect> masks{kClockMask};
  // How the sandbox is set before handsetui starts (before=), and the case
  // whose reference is the screen the steps start from (from=; "idle").
  std::vector<std::string> before;
  std::string from = "idle";
  // The last screen stays up for some seconds only (brief).
  bool brief = false;
};

// Pictures equal outside the masks.
bool sameFrame(const RgbImage& a, const RgbImage& b, const std::vector<Rect>& masks) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const size_t i = 3 * (static_cast<size_t>(y) * a.width + x);
      if (a.rgb[i] == b.rgb[i] && a.rgb[i + 1] == b.rgb[i + 1] && a.rgb[i + 2] == b.rgb[i + 2])
        continue;
      bool masked = false;
      for (const Rect& r : masks) masked = masked || r.holds(x, y);
      if (!masked) return false;
    }
  return true;
}

std::vector<Case> readCases(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Case c;
    words >> c.name;
    for (std::string w; words >> w;) {
      Rect r{};
      if (std::sscanf(w.c_str(), "mask=%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) == 4)
        c.masks.push_back(r);
      else if (w.rfind("before=", 0) == 0)
        c.before.push_back(w.substr(7));
      else if (w.rfind("from=", 0) == 0)
        c.from = w.substr(5);
      else if (w == "brief")
        c.brief = true;
      else
        c.steps.push_back(w);
    }
    if (!c.name.empty()) cases.push_back(c);
  }
  return cases;
}

// Runs a program with an argument vector and waits for it; its exit status.
int run(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The frame buffer stand-in's record of the backlight request, and the level
// the handset dims to.
constexpr const char* kBacklightKey = "r1824";
constexpr int kDimmedBacklight = 20;

// The fakes and deliverables started by scripts/sandbox in a process group of
// their own, stopped with the group.
class Sandbox {
 public:
  explicit Sandbox(const hs::testing::TempRoot& root) : root_(root) {
    const std::string script = hs::testing::sourceDir() + "/scripts/sandbox";
    const std::string build = hs::testing::binaryDir();
    made_ = run({script, "make-root", root.dir(), build}) == 0;
  }
  // Starts what make-root set up; settings made before it are there at start.
  void launch() {
    if (!made_) return;
    const std::string script = hs::testing::sourceDir() + "/scripts/sandbox";
    const std::string build = hs::testing::binaryDir();
    const std::string log = root_.path("/var/log/sandbox.out");
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null >= 0) dup2(null, 0);
      execl(script.c_str(), script.c_str(), "launch", root_.dir().c_str(), build.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Sandbox() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(milliseconds(100));
    }
    // What the launcher left behind, and the launcher if it hangs.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, WNOHANG);
  }
  bool started() const { return made_ && pid_ > 0; }

  bool frame(RgbImage& out) const {
    std::vector<uint8_t> fb(kWidth * kHeight * 2);
    std::ifstream in(root_.path("/dev/fb0"), std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(fb.data()), static_cast<std::streamsize>(fb.size())))
      return false;
    out = hs::testing::rgbOfFrame565(fb.data(), kWidth, kHeight);
    return true;
  }

  // Keys pressed back to back by one hs_key run, as a user types them.
  bool keys(const std::vector<std::string>& names) const {
    std::vector<std::string> argv{hs::testing::binaryDir() + "/tools/hs_key"};
    argv.insert(argv.end(), names.begin(), names.end());
    return run(argv) == 0;
  }

  // Waits until handsetui has painted (the frame buffer starts all zeros). The
  // key pad's device is not probed: a writer that opens and closes it during
  // start-up leaves the idle screen covered.
  bool waitPainted(milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    do {
      RgbImage now;
      if (frame(now))
        for (uint8_t v : now.rgb)
          if (v) return true;
      std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < end);
    return false;
  }

  bool scan(const std::string& text) const {
    std::ofstream ctl(root_.path("/tmp/bc_fake_ctl"));
    ctl << "scan " << text << "\n";
    return static_cast<bool>(ctl.flush());
  }

  // A server's push of testing/sandbox_services/<name>: a POST to the push CGI
  // of the sandbox's services server with the credentials of this run.
  bool push(const std::string& name) const {
    std::string curl;
    for (const char* p : {"/usr/bin/curl", "/bin/curl"})
      if (access(p, X_OK) == 0) curl = p;
    std::ifstream portIn(root_.path("/srv/port"));
    std::ifstream credentialsIn(root_.path("/srv/push.credentials"));
    std::string port, credentials;
    if (curl.empty() || !(portIn >> port) || !std::getline(credentialsIn, credentials))
      return false;
    // The credentials go to curl in a file, not on its command line.
    const std::string config = root_.path("/srv/push.curl");
    std::ofstream(config) << "user = \"" << credentials << "\"\n";
    chmod(config.c_str(), 0600);
    // "@BASE@" in the object names the services server, as in its pages.
    std::ifstream in(hs::testing::sourceDir() + "/testing/sandbox_services/" + name,
                     std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string object = content.str();
    const std::string base = "http://127.0.0.1:" + port;
    for (size_t at = object.find("@BASE@"); at != std::string::npos;
         at = object.find("@BASE@", at + base.size()))
      object.replace(at, 6, base);
    const std::string objectPath = root_.path("/srv/push.object");
    std::ofstream(objectPath, std::ios::binary) << object;
    return run({curl, "-sSf", "-o", "/dev/null", "-K", config, "--data-urlencode",
                "XML@" + objectPath, base + "/push"}) == 0;
  }

  // A key held for `seconds`: pressed, repeated as the key-pad driver
  // repeats a held key, released.
  bool hold(const std::string& name, double seconds) const {
    return run({hs::testing::binaryDir() + "/tools/hs_key", "--hold", std::to_string(seconds),
                name}) == 0;
  }

  // What the device is like before handsetui starts: "headset", the headset
  // in its jack ("no-headset": the jack empty); "font", a language font
  // installed (the CJK font).
  bool before(const std::string& what) const {
    if (what == "headset" || what == "no-headset") return jackState(what == "headset");
    if (what == "font") {
      std::ifstream in(hs::testing::binaryDir() + "/share/graphics/cjk.font", std::ios::binary);
      std::ofstream out(root_.path("/etc/5347-font.dat"), std::ios::binary);
      return in && static_cast<bool>(out << in.rdbuf());
    }
    return false;
  }

  // What the store holds before handsetui starts (written while the launcher
  // holds the deliverables back): "eap-login", profile 0 joins the world's
  // 802.1X network "Office" with PEAP as "guest", in prompt mode, so the login
  // card asks for the password at start.
  static bool storeSetting(const std::string& what) { return what == "eap-login"; }
  bool setting(const std::string& what) const {
    if (what != "eap-login") return false;
    WlanProfile p{};
    char name[PROFILE_NAME_SIZE + 1] = {0};
    if (getWlanProfileNew(&p, name, 0) != 1) return false;
    l5347::set(p, l5347::wlan::enabled, uint8_t{1});
    l5347::set(p, l5347::wlan::ssid, "Office");
    l5347::set(p, l5347::wlan::securityMode, static_cast<int32_t>(WLAN_SEC_PEAP));
    l5347::set(p, l5347::wlan::userName, "guest");
    // Stored before prompt mode is on: a prompted profile keeps no user name.
    if (setWlanProfileNew(&p, name, 0) != 1) return false;
    MiscSettings misc{};
    if (getMiscSettings(&misc) != 1) return false;
    l5347::set(misc, l5347::misc::promptMode, 1);
    return setMiscSettings(&misc) == 1;
  }
  // Holds the deliverables back at the next launch until release().
  bool hold() const { return static_cast<bool>(std::ofstream(root_.path("/tmp/sandbox.hold"))); }
  bool waitHeld(milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    while (!root_.exists("/tmp/sandbox.held")) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
  }
  void release() const { std::remove(root_.path("/tmp/sandbox.hold").c_str()); }

  // The headset plugged in or pulled out while running: the jack's state,
  // then the event manager's jack event, as the power chip's driver reports it.
  bool jack(bool in) const {
    const int32_t words[3] = {0, in ? 1 : 0, 0};
    return jackState(in) && sendEventToEvMgr(32, 3, words, 0) >= 0;
  }

  // The numbers a locked keypad may dial (the UI settings' list).
  bool allowWhenLocked(const std::string& numbers) const {
    UISettings ui{};
    if (getUISettings(&ui) != 1) return false;
    l5347::set(ui, l5347::ui::specialNumbers, numbers);
    return setUISettings(&ui) == 1;
  }

  // The screen-saver time-out: the display dims after this many quiet seconds.
  bool screenSaver(int seconds) const {
    GlobalModeSettings gm{};
    if (getGlobalModeSettings(&gm) != 1) return false;
    l5347::set(gm, l5347::gmode::screenSaverTimeout, static_cast<uint16_t>(seconds));
    return setGlobalModeSettings(&gm) == 1;
  }

  // The backlight level last asked of the frame buffer's stand-in; -1 when
  // none was.
  int backlight() const {
    std::ifstream in(root_.path("/dev/fb0.state"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string key;
      int value = -1;
      if (words >> key >> value && key == kBacklightKey) return value;
    }
    return -1;
  }

  // Waits until the frame has shown nothing new for `quiet`: a blinking
  // cursor, going back and forth between two frames, counts as stable. The
  // last frame in `out`; false past the deadline.
  bool waitStable(RgbImage& out, milliseconds quiet, milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    RgbImage last, other;
    frame(last);
    auto since = Clock::now();
    while (Clock::now() < end) {
      std::this_thread::sleep_for(milliseconds(100));
      RgbImage now;
      if (!frame(now)) continue;
      if (now.rgb == last.rgb) {
      } else if (now.rgb == other.rgb) {
        std::swap(last, other);
      } else {
        other = std::move(last);
        last = std::move(now);
        since = Clock::now();
        continue;
      }
      if (Clock::now() - since >= quiet) {
        out = last;
        return true;
      }
    }
    out = std::move(last);
    return false;
  }

  // Waits until the frame differs from `before` (a step that changes nothing
  // moves on after `wait`), then until it is stable.
  void settle(const RgbImage& before, milliseconds wait) const {
    const auto end = Clock::now() + wait;
    RgbImage now;
    while (Clock::now() < end && frame(now) && now.rgb == before.rgb)
      std::this_thread::sleep_for(milliseconds(50));
    waitStable(now, milliseconds(500), std::chrono::seconds(20));
  }

  // Waits until a named condition of the handset holds: "phonebook", the
  // personal directory's first load from its file is over; "dimmed", the
  // backlight turned down to its dimmed level; "dialled:NUMBER", the
  // signalling process was sent the number's digits and then the time-out
  // that dials them.
  bool waitUntil(const std::string& condition, milliseconds deadline) const {
    std::function<bool()> holds;
    if (condition == "phonebook")
      holds = [] { return gDir_get_status() >= PERDIR_SYNC_IDLE; };
    else if (condition == "dimmed")
      holds = [this] { return backlight() == kDimmedBacklight; };
    else if (condition.rfind("dialled:", 0) == 0)
      holds = [this, number = condition.substr(8)] { return dialled(number); };
    else
      return false;
    const auto end = Clock::now() + deadline;
    do {
      if (holds()) return true;
      std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < end);
    return false;
  }

  // True when the fake signalling process's log shows the number's digit
  // events (23) right before a time-out event (22).
  bool dialled(const std::string& number) const {
    std::ifstream in(root_.path("/var/log/fake_signalling.out"));
    std::string digits;
    for (std::string line; std::getline(in, line);) {
      int code = 0, argument = 0;
      const size_t at = line.find(", event ");
      if (at == std::string::npos ||
          std::sscanf(line.c_str() + at, ", event %d %d", &code, &argument) != 2)
        continue;
      if (code == 22 && digits == number) return true;
      if (code == 23)
        digits += static_cast<char>(argument);
      else
        digits.clear();
    }
    return false;
  }

  // Polls until the frame equals `want` outside the masks; the last frame
  // read in `last`.
  bool waitFor(const RgbImage& want, const std::vector<Rect>& masks, RgbImage& last,
               milliseconds deadline) const {
    const auto end = Clock::now() + deadline;
    do {
      if (frame(last) && sameFrame(last, want, masks)) return true;
      std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < end);
    return false;
  }

 private:
  bool jackState(bool in) const {
    // The record is made once: making it again would clear it.
    return (getGPIOStat(3) >= 0 || initGEvmgrVarStruct() >= 0) && setGPIOStat(3, in ? 1 : 0) >= 0;
  }

  const hs::testing::TempRoot& root_;
  bool made_ = false;
  pid_t pid_ = -1;
};

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// "5+5+5": keys of one step, pressed back to back with no settling between
// them (multi-tap letters commit after a second without a key).
std::vector<std::string> keysOfStep(const std::string& step) {
  std::vector<std::string> names;
  std::istringstream in(step);
  for (std::string name; std::getline(in, name, '+');) names.push_back(name);
  return names;
}

std::string refPath(const std::string& name) {
  return hs::testing::sourceDir() + "/testing/screens/ref/" + name + ".png";
}

// Writes the actual frame and a diff picture; a description naming them.
std::string reportMismatch(const std::string& name, const RgbImage& want, const RgbImage& got,
                           const std::vector<Rect>& masks) {
  const std::string dir = hs::testing::binaryDir() + "/testing/screens/out";
  mkdir(dir.c_str(), 0755);
  const std::string actual = dir + "/" + name + ".actual.png";
  const std::string diffPath = dir + "/" + name + ".diff.png";
  hs::testing::writeRgbPng(actual, got);
  std::ostringstream text;
  text << "the frame does not match " << refPath(name) << "\n  actual: " << actual;
  if (want.width != got.width || want.height != got.height) {
    text << "\n  the reference is " << want.width << "x" << want.height;
    return text.str();
  }
  RgbImage diff = want;
  int count = 0, left = kWidth, top = kHeight, right = -1, bottom = -1;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      uint8_t* d = &diff.rgb[3 * (y * got.width + x)];
      const uint8_t* g = &got.rgb[3 * (y * got.width + x)];
      bool masked = false;
      for (const Rect& r : masks) masked = masked || r.holds(x, y);
      if (masked || (d[0] == g[0] && d[1] == g[1] && d[2] == g[2])) {
        const uint8_t grey = static_cast<uint8_t>(160 + (d[0] + d[1] + d[2]) / 9);
        d[0] = d[1] = d[2] = grey;
        continue;
      }
      d[0] = 255;
      d[1] = d[2] = 0;
      ++count;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  hs::testing::writeRgbPng(diffPath, diff);
  text << "\n  diff:   " << diffPath << "\n  " << count << " pixels differ, within (" << left << ","
       << top << ")-(" << right << "," << bottom << ")";
  return text.str();
}

TEST(Screens, FrameMatchesReference) {
  const char* wanted = std::getenv("HANDSET_SCREEN_CASE");
  if (!wanted) GTEST_SKIP() << "HANDSET_SCREEN_CASE names no case (CTest sets it)";
  const auto cases = readCases(hs::testing::sourceDir() + "/testing/screens/cases.txt");
  const Case* c = nullptr;
  for (const auto& k : cases)
    if (k.name == wanted) c = &k;
  ASSERT_NE(c, nullptr) << "no case " << wanted << " in cases.txt";
  const bool update = std::getenv("HANDSET_UPDATE_REFS") != nullptr &&
                      std::string(std::getenv("HANDSET_UPDATE_REFS")) == "1";

  const auto started = Clock::now();
  hs::testing::TempRoot root;
  Sandbox sandbox(root);
  std::vector<std::string> settings;
  for (const auto& what : c->before) {
    if (Sandbox::storeSetting(what)) {
      settings.push_back(what);
    } else {
      ASSERT_TRUE(sandbox.before(what)) << "before=" << what;
    }
  }
  if (!settings.empty()) {
    ASSERT_TRUE(sandbox.hold());
  }
  // The jack's record is there from the start, as on the device: made later,
  // it would also read as an empty battery.
  const bool jackSteps = std::any_of(c->steps.begin(), c->steps.end(),
                                     [](const std::string& s) { return s.rfind("jack=", 0) == 0; });
  if (jackSteps && c->before.empty()) {
    ASSERT_TRUE(sandbox.before("no-headset"));
  }
  sandbox.launch();
  ASSERT_TRUE(sandbox.started()) << "scripts/sandbox failed; logs under " << root.dir();
  if (!settings.empty()) {
    ASSERT_TRUE(sandbox.waitHeld(std::chrono::seconds(30))) << "the fakes never came up";
    for (const auto& what : settings) ASSERT_TRUE(sandbox.setting(what)) << "before=" << what;
    sandbox.release();
  }

  // The start: the screen the steps start from (the idle screen unless the
  // case names another), once everything has come up. A case that sets the
  // device before start and has no steps is its own start screen.
  ASSERT_TRUE(sandbox.waitPainted(std::chrono::seconds(60))) << "handsetui never painted";
  const bool ownStart = !c->before.empty() && c->steps.empty();
  RgbImage frame;
  RgbImage start;
  const Case* startCase = nullptr;
  for (const auto& k : cases)
    if (k.name == c->from) startCase = &k;
  const bool haveStart = startCase && hs::testing::readRgbPng(refPath(c->from), start);
  if (haveStart && !ownStart && !(update && c->name == c->from)) {
    // Start-up covers the start screen for a while before it settles.
    ASSERT_TRUE(sandbox.waitFor(start, startCase->masks, frame, std::chrono::seconds(120)))
        << "before the steps: " << reportMismatch(c->from, start, frame, startCase->masks)
        << "\n(case " << c->name << "; is ref/" << c->from << ".png current?)";
  } else if (update || !ownStart) {
    // Making the start screen's reference: start-up passes through screens
    // that stay up for up to half a minute, so it is taken after kStartUp.
    std::this_thread::sleep_for(kStartUp);
    ASSERT_TRUE(sandbox.waitStable(frame, kQuietForRefs, std::chrono::seconds(120)));
  }
  std::printf("[%s] start screen after %.1f s\n", c->name.c_str(), secondsSince(started));

  for (const auto& step : c->steps) {
    const auto stepStart = Clock::now();
    RgbImage before;
    sandbox.frame(before);
    if (step.rfind("wait=", 0) == 0) {
      const int seconds = std::atoi(step.c_str() + 5);
      ASSERT_TRUE(seconds > 0 && seconds <= 60) << step;
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
    } else if (step.rfind("until=", 0) == 0) {
      ASSERT_TRUE(sandbox.waitUntil(step.substr(6), std::chrono::seconds(60)))
          << step << " never held"
          << (step == "until=dimmed" ? " (backlight " + std::to_string(sandbox.backlight()) + ")"
                                     : "");
    } else if (step.rfind("scan=", 0) == 0) {
      ASSERT_TRUE(sandbox.scan(step.substr(5))) << step;
    } else if (step.rfind("push=", 0) == 0) {
      ASSERT_TRUE(sandbox.push(step.substr(5))) << step << " (curl and the services server)";
    } else if (step.rfind("hold=", 0) == 0) {
      ASSERT_TRUE(sandbox.hold(step.substr(5), 3)) << "keys " << step;
    } else if (step == "jack=in" || step == "jack=out") {
      ASSERT_TRUE(sandbox.jack(step == "jack=in")) << step;
    } else if (step.rfind("allow=", 0) == 0) {
      ASSERT_TRUE(sandbox.allowWhenLocked(step.substr(6))) << step;
    } else if (step.rfind("saver=", 0) == 0) {
      const int seconds = std::atoi(step.c_str() + 6);
      ASSERT_TRUE(seconds > 0 && sandbox.screenSaver(seconds)) << step;
    } else {
      ASSERT_TRUE(sandbox.keys(keysOfStep(step))) << "keys " << step;
    }
    // A condition that held, or a setting, changes nothing on the screen by itself.
    const bool condition = step.rfind("until=", 0) == 0 || step.rfind("allow=", 0) == 0 ||
                           step.rfind("saver=", 0) == 0;
    sandbox.settle(before, milliseconds(condition ? 0 : 3000));
    std::printf("[%s] %s: %.1f s\n", c->name.c_str(), step.c_str(), secondsSince(stepStart));
  }

  if (update) {
    if (c->brief) {
      sandbox.frame(frame);
    } else {
      ASSERT_TRUE(sandbox.waitStable(frame, kQuietForRefs, std::chrono::seconds(60)));
    }
    ASSERT_TRUE(hs::testing::writeRgbPng(refPath(c->name), frame));
    std::printf("wrote %s\n", refPath(c->name).c_str());
    return;
  }
  RgbImage want;
  ASSERT_TRUE(hs::testing::readRgbPng(refPath(c->name), want))
      << "no reference " << refPath(c->name) << " (HANDSET_UPDATE_REFS=1 makes it)";
  EXPECT_TRUE(sandbox.waitFor(want, c->masks, frame, std::chrono::seconds(ownStart ? 120 : 30)))
      << reportMismatch(c->name, want, frame, c->masks);
}

}  // namespace
