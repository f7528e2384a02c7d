// The events of an application's life, by name: the application manager and
// the applications send them, every application's handler dispatches on them.
#pragma once

namespace hs::ui {

struct AppEvent {
  const char* name;     // the event as a handler sees it, "APP_INIT"
  const char* request;  // the request that sends it, "event=APP_INIT"
};

// Sent by the manager as an application opens, goes behind another, comes
// back to the front and closes.
inline constexpr AppEvent APP_INIT{"APP_INIT", "event=APP_INIT"};
inline constexpr AppEvent APP_SUSPEND{"APP_SUSPEND", "event=APP_SUSPEND"};
inline constexpr AppEvent APP_RESUME{"APP_RESUME", "event=APP_RESUME"};
inline constexpr AppEvent APP_EXIT{"APP_EXIT", "event=APP_EXIT"};
// Sent to the manager: open an application (its target), move to one with an
// action, close one; and to the applications: close down to the idle screen.
inline constexpr AppEvent APP_REQUEST{"APP_REQUEST", "event=APP_REQUEST"};
inline constexpr AppEvent APP_TRANSFER{"APP_TRANSFER", "event=APP_TRANSFER"};
inline constexpr AppEvent APP_RELEASE{"APP_RELEASE", "event=APP_RELEASE"};
inline constexpr AppEvent APP_RELEASE_ALL{"APP_RELEASE_ALL", "event=APP_RELEASE_ALL"};

}  // namespace hs::ui
