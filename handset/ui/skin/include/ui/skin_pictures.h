// The skin's pictures: the one list of every picture name the screens use,
// with the size the screen geometry gives it and how the generator draws it.
// The skin generator draws from this list, the deck checker reads it, and the
// icon tables below name pictures from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hs::skin {

enum class Look : uint8_t {
  StatusBar,    // dark gradient bar
  TitleBar,     // blue gradient bar
  Middle,       // the list area's light background
  PromptBar,    // the prompt line
  SoftKeyBar,   // the soft-key bar
  SoftKey,      // a key background (idle)
  SoftKeyDown,  // a pressed key
  SoftKeyOn,    // the marked menu key
  KeyDivider,   // between the two keys, under the arrows
  MenuTop,
  MenuMiddle,
  MenuBottom,
  MenuSelection,
  Selection,     // a highlighted row
  SelectionDim,  // highlighted while the soft-key menu is open
  SearchBack,    // a row marked by a directory search
  RowPlain,      // a row that is not selected
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  EntryTop,
  EntryMid,
  EntryBottom,
  EntrySelTop,
  EntrySelMid,
  EntrySelBottom,
  ValueEdge,
  Home,        // idle background
  HomePreReg,  // idle background before registration
  Highlight,   // main-menu highlight spot (alpha)
  FullScreen,  // start-up and shut-down pictures
  Logo,
  TimerBack,
  SliderScale,
  SliderKnob,
  Battery,      // level in the picture's parameter
  Charging,     // an animation strip: frames in the parameter
  BigCharging,  // level in the parameter, 5 for the fault picture
  Signal,       // bars in the parameter (low nibble), colour class in the high
  NoSignal,
  Icon,        // a symbol: the parameter picks one of IconSymbol
  VolumeBack,  // a volume screen's middle area
};

enum IconSymbol : uint8_t {
  kSymHandset,
  kSymSpeaker,
  kSymHeadset,
  kSymMute,
  kSymBell,
  kSymBellOff,
  kSymVibrate,
  kSymBluetooth,
  kSymLock,
  kSymUnlock,
  kSymCheck,
  kSymUncheck,
  kSymRadioOn,
  kSymRadioOff,
  kSymPerson,
  kSymHome,
  kSymWork,
  kSymCell,
  kSymFax,
  kSymWarning,
  kSymProgress,
  kSymCertificate,
  kSymJava,
  kSymForward,
  kSymStar,
  kSymPlug,
  kSymDock,
  kSymIntercom,
  kSymPtt,
  kSymQuestion,
  kSymGlobe,
  kSymBusy,
  kSymKey,
  kSymPrimary,
};

struct Picture {
  const char* name;
  uint16_t width;
  uint16_t height;
  Look look;
  uint8_t param;
  bool alpha;  // drawn with an alpha channel
};

// Every picture, in a fixed order.
const Picture* pictures(size_t* count);
const Picture* findPicture(std::string_view name);

// Named built-in icons of the card markup ({name, picture, frames, delay}).
struct BuiltinIcon {
  const char* name;
  const char* picture;
  uint8_t frames;
  uint8_t delay;
};
const BuiltinIcon* builtinIcons(size_t* count);
// Index of a named icon, -1 when none.
int builtinIconIndex(std::string_view name);

// The nine status-icon records (status values 1 to 9): 32 bytes each, the
// frame count and the delay (packed as first x 8 + second into an icon's
// extra byte) and the picture name from byte 2 on.
constexpr size_t kStatusIconRecords = 9;
constexpr size_t kStatusIconRecordSize = 32;
constexpr size_t kStatusIconNameOffset = 2;
// The record of a status value (1 to 9), or null.
const uint8_t* statusIconRecord(int value);

}  // namespace hs::skin
