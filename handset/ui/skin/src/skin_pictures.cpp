#include "ui/skin_pictures.h"

#include <array>
#include <cstring>

#include "hs/bytes.h"

namespace hs::skin {
namespace {

using L = Look;

constexpr Picture kPictures[] = {
    // Bars and areas (rows 0-22 status, 23-42 title, 43-182 middle,
    // 183-199 prompt, 200-219 soft keys).
    {"statusline.png", 176, 23, L::StatusBar, 0, false},
    {"titlebar.png", 176, 20, L::TitleBar, 0, false},
    {"middle.png", 176, 140, L::Middle, 0, false},
    {"customback.png", 176, 140, L::Home, 1, false},
    {"promptline.png", 176, 17, L::PromptBar, 0, false},
    {"softkeyline.png", 176, 20, L::SoftKeyBar, 0, false},
    {"softkey_idle.png", 78, 20, L::SoftKey, 0, true},
    {"softkey_pressed.png", 78, 20, L::SoftKeyDown, 0, true},
    {"softkey_idle2.png", 78, 20, L::SoftKey, 1, true},
    {"softkey_pressed2.png", 78, 20, L::SoftKeyDown, 1, true},
    {"softkey_on.png", 84, 20, L::SoftKeyOn, 1, true},
    {"softkey_middle.png", 20, 20, L::KeyDivider, 0, true},
    {"arrow_left.png", 4, 7, L::ArrowLeft, 0, true},
    {"arrow_right.png", 4, 7, L::ArrowRight, 0, true},
    {"arrow_up.png", 6, 4, L::ArrowUp, 0, true},
    {"arrow_down.png", 6, 4, L::ArrowDown, 0, true},
    // The soft-key menu (surface 5, 83 pixels wide).
    {"softkeymenu_top.png", 83, 24, L::MenuTop, 0, true},
    {"softkeymenu_middle.png", 83, 20, L::MenuMiddle, 0, true},
    {"softkeymenu_bottom.png", 83, 20, L::MenuBottom, 0, true},
    {"softkeymenu_selection.png", 71, 18, L::MenuSelection, 0, true},
    // List rows of the normal layout.
    {"list_selection.png", 176, 20, L::Selection, 0, true},
    {"list_selection_upper.png", 176, 20, L::Selection, 1, true},
    {"list_selection_middle.png", 176, 20, L::Selection, 2, true},
    {"list_selection_lower.png", 176, 20, L::Selection, 3, true},
    {"list_selection2.png", 176, 20, L::SelectionDim, 0, true},
    {"list_selection2_upper.png", 176, 20, L::SelectionDim, 1, true},
    {"list_selection2_middle.png", 176, 20, L::SelectionDim, 2, true},
    {"list_selection2_lower.png", 176, 20, L::SelectionDim, 3, true},
    {"search_input_back.png", 176, 20, L::SearchBack, 0, true},
    {"search_input_back_upper.png", 176, 20, L::SearchBack, 1, true},
    {"search_input_back_middle.png", 176, 20, L::SearchBack, 2, true},
    {"search_input_back_lower.png", 176, 20, L::SearchBack, 3, true},
    // Line-menu column pictures (20, 98 and 176 wide).
    {"selected_line_short.png", 20, 20, L::Selection, 0, true},
    {"non_selected_line_short.png", 20, 20, L::RowPlain, 0, true},
    {"selected_line_long.png", 98, 20, L::Selection, 0, true},
    {"selected_line_long2.png", 98, 20, L::SelectionDim, 0, true},
    {"non_selected_line_long.png", 98, 20, L::RowPlain, 0, true},
    {"selected_line_full.png", 176, 20, L::Selection, 0, true},
    {"selected_line_full2.png", 176, 20, L::SelectionDim, 0, true},
    {"non_selected_line_full.png", 176, 20, L::RowPlain, 0, true},
// Line-menu list rows: call_{highlight2_,highlight_,normal_}{long_,short_}{part}.
#define HS_CALL_ROWS(kind, look)                                  \
  {"call_" kind "long_1line.png", 156, 20, look, 0, true},        \
      {"call_" kind "long_upper.png", 156, 20, look, 1, true},    \
      {"call_" kind "long_middle.png", 156, 20, look, 2, true},   \
      {"call_" kind "long_lower.png", 156, 20, look, 3, true},    \
      {"call_" kind "short_1line.png", 78, 20, look, 0, true},    \
      {"call_" kind "short_upper.png", 78, 20, look, 1, true},    \
      {"call_" kind "short_middle.png", 78, 20, look, 2, true}, { \
    "call_" kind "short_lower.png", 78, 20, look, 3, true         \
  }
    HS_CALL_ROWS("highlight2_", L::SelectionDim),
    HS_CALL_ROWS("highlight_", L::Selection),
    HS_CALL_ROWS("normal_", L::RowPlain),
#undef HS_CALL_ROWS
    // Tall text entries: top and bottom 10 rows, the middle one row repeated.
    {"input_tall_top.png", 156, 10, L::EntryTop, 0, true},
    {"input_tall_mid.png", 156, 1, L::EntryMid, 0, true},
    {"input_tall_bot.png", 156, 10, L::EntryBottom, 0, true},
    {"input_tall_top_full.png", 176, 10, L::EntryTop, 0, true},
    {"input_tall_mid_full.png", 176, 1, L::EntryMid, 0, true},
    {"input_tall_bot_full.png", 176, 10, L::EntryBottom, 0, true},
    {"input_tall_top_sel.png", 156, 10, L::EntrySelTop, 0, true},
    {"input_tall_mid_sel.png", 156, 1, L::EntrySelMid, 0, true},
    {"input_tall_bot_sel.png", 156, 10, L::EntrySelBottom, 0, true},
    {"input_tall_top_sel_full.png", 176, 10, L::EntrySelTop, 0, true},
    {"input_tall_mid_sel_full.png", 176, 1, L::EntrySelMid, 0, true},
    {"input_tall_bot_sel_full.png", 176, 10, L::EntrySelBottom, 0, true},
    {"set_value_selected_left.png", 4, 20, L::ValueEdge, 0, true},
    {"set_value_selected_right.png", 4, 20, L::ValueEdge, 1, true},
    // The middle of a text entry's value box, repeated across it.
    {"set_value_selected_mid.png", 1, 20, L::ValueEdge, 2, true},
    {"tri_left.png", 5, 9, L::ArrowLeft, 1, true},
    {"tri_right.png", 5, 9, L::ArrowRight, 1, true},
    // Idle screen and full-screen pictures.
    {"homepage.png", 176, 140, L::Home, 0, false},
    {"home_pre_reg.png", 176, 140, L::HomePreReg, 0, false},
    {"highlight_directory.png", 176, 140, L::Highlight, 0, true},
    {"highlight_settings.png", 176, 140, L::Highlight, 1, true},
    {"highlight_globe.png", 176, 140, L::Highlight, 2, true},
    {"highlight_phone.png", 176, 140, L::Highlight, 3, true},
    {"highlight_help.png", 176, 140, L::Highlight, 4, true},
    {"highlight_lines.png", 176, 140, L::Highlight, 5, true},
    {"startup.png", 176, 220, L::FullScreen, 0, false},
    {"shutdown.png", 176, 220, L::FullScreen, 1, false},
    {"zorva.png", 64, 32, L::Logo, 0, true},
    // Widgets.
    {"timerbkgnd.png", 50, 20, L::TimerBack, 0, true},
    {"v_scale.png", 12, 100, L::SliderScale, 0, true},
    {"v_button.png", 16, 8, L::SliderKnob, 0, true},
    {"middle_ringer_volume.png", 176, 140, L::VolumeBack, kSymBell, false},
    {"middle_speaker_volume.png", 176, 140, L::VolumeBack, kSymSpeaker, false},
    {"middle_headset_volume.png", 176, 140, L::VolumeBack, kSymHeadset, false},
    {"middle_receiver_volume_hermit.png", 176, 140, L::VolumeBack, kSymHandset, false},
    {"middle_docring_volume.png", 176, 140, L::VolumeBack, kSymDock, false},
    {"middle_docspeaker_volume.png", 176, 140, L::VolumeBack, kSymSpeaker, false},
    // Battery and charging: icon_battery0 to 4 by level, charging_n strips of
    // 5 - n frames, the big charging pictures of the charging screen.
    {"icon_battery0.png", 22, 12, L::Battery, 0, true},
    {"icon_battery1.png", 22, 12, L::Battery, 1, true},
    {"icon_battery2.png", 22, 12, L::Battery, 2, true},
    {"icon_battery3.png", 22, 12, L::Battery, 3, true},
    {"icon_battery4.png", 22, 12, L::Battery, 4, true},
    {"charging_0.png", 110, 12, L::Charging, 5, true},
    {"charging_1.png", 88, 12, L::Charging, 4, true},
    {"charging_2.png", 66, 12, L::Charging, 3, true},
    {"charging_3.png", 44, 12, L::Charging, 2, true},
    {"icon_acplug_fullbat.png", 22, 12, L::Icon, kSymPlug, true},
    {"icon_acplug_nobat.png", 22, 12, L::Icon, kSymPlug, true},
    {"bigcharging_0.png", 44, 94, L::BigCharging, 0, false},
    {"bigcharging_1.png", 44, 94, L::BigCharging, 1, false},
    {"bigcharging_2.png", 44, 94, L::BigCharging, 2, false},
    {"bigcharging_3.png", 44, 94, L::BigCharging, 3, false},
    {"bigcharging_4.png", 44, 94, L::BigCharging, 4, false},
    {"bigcharging_bad.png", 64, 112, L::BigCharging, 5, false},
// Signal: bars 0 to 4, plain, yellow (class 1) and grey (class 2).
#define HS_SIGNAL(n)                                                          \
  {"icon_signal_" #n ".png", 18, 14, L::Signal, n, true},                     \
      {"icon_signal_" #n "_yellow.png", 18, 14, L::Signal, 0x10 | n, true}, { \
    "icon_signal_" #n "_grey.png", 18, 14, L::Signal, 0x20 | n, true          \
  }
    HS_SIGNAL(0),
    HS_SIGNAL(1),
    HS_SIGNAL(2),
    HS_SIGNAL(3),
    HS_SIGNAL(4),
#undef HS_SIGNAL
    {"icon_nosignal.png", 18, 14, L::NoSignal, 0, true},
    // Status and list icons.
    {"icon_onhook.png", 16, 16, L::Icon, kSymHandset, true},
    {"icon_speaker.png", 16, 16, L::Icon, kSymSpeaker, true},
    {"icon_headset.png", 16, 16, L::Icon, kSymHeadset, true},
    {"icon_mute.png", 16, 16, L::Icon, kSymMute, true},
    {"icon_no_ringer.png", 16, 16, L::Icon, kSymBellOff, true},
    {"icon_vibrate.png", 16, 16, L::Icon, kSymVibrate, true},
    {"icon_vibring.png", 16, 16, L::Icon, kSymBell, true},
    {"icon_bluetooth.png", 16, 16, L::Icon, kSymBluetooth, true},
    {"icon_bt_connected.png", 16, 16, L::Icon, kSymBluetooth, true},
    {"icon_key_lock.png", 16, 16, L::Icon, kSymLock, true},
    {"setting_locked.png", 16, 16, L::Icon, kSymLock, true},
    {"setting_unlocked.png", 16, 16, L::Icon, kSymUnlock, true},
    {"checked.png", 16, 16, L::Icon, kSymCheck, true},
    {"unchecked.png", 16, 16, L::Icon, kSymUncheck, true},
    {"icon_radiosel.png", 16, 16, L::Icon, kSymRadioOn, true},
    {"icon_radiounsel.png", 16, 16, L::Icon, kSymRadioOff, true},
    {"icon_person.png", 16, 16, L::Icon, kSymPerson, true},
    {"icon_home.png", 16, 16, L::Icon, kSymHome, true},
    {"icon_home_sp.png", 16, 16, L::Icon, kSymHome, true},
    {"icon_work.png", 16, 16, L::Icon, kSymWork, true},
    {"icon_work_sp.png", 16, 16, L::Icon, kSymWork, true},
    {"icon_cell.png", 16, 16, L::Icon, kSymCell, true},
    {"icon_cell_sp.png", 16, 16, L::Icon, kSymCell, true},
    {"icon_fax.png", 16, 16, L::Icon, kSymFax, true},
    {"icon_fax_sp.png", 16, 16, L::Icon, kSymFax, true},
    {"icon_speeddial.png", 16, 16, L::Icon, kSymStar, true},
    {"icon_primary.png", 16, 16, L::Icon, kSymPrimary, true},
    {"icon_warning.png", 16, 16, L::Icon, kSymWarning, true},
    {"icon_progress.png", 64, 16, L::Icon, kSymProgress, true},
    {"icon_certificate.png", 16, 16, L::Icon, kSymCertificate, true},
    {"icon_java.png", 16, 16, L::Icon, kSymJava, true},
    {"icon_forwarded.png", 16, 16, L::Icon, kSymForward, true},
    {"icon_docked.png", 16, 16, L::Icon, kSymDock, true},
    {"icon_intercom.png", 16, 16, L::Icon, kSymIntercom, true},
    {"icon_ic_connect.png", 16, 16, L::Icon, kSymIntercom, true},
    {"icon_ic_whisper.png", 16, 16, L::Icon, kSymIntercom, true},
    {"icon_ptt.png", 16, 16, L::Icon, kSymPtt, true},
    {"icon_blf.png", 16, 16, L::Icon, kSymPerson, true},
    {"icon_blfbusy.png", 16, 16, L::Icon, kSymBusy, true},
    // The directories menu's title.
    {"Directories.png", 16, 16, L::Icon, kSymPerson, true},
    {"Help.png", 16, 16, L::Icon, kSymQuestion, true},
    {"Services.png", 16, 16, L::Icon, kSymGlobe, true},
};

constexpr BuiltinIcon kBuiltinIcons[] = {
    {"progress", "icon_progress.png", 4, 2},
    {"warning", "icon_warning.png", 1, 1},
    {"lock", "icon_key_lock.png", 1, 1},
    {"speaker", "icon_speaker.png", 1, 1},
    {"headset", "icon_headset.png", 1, 1},
    {"mute", "icon_mute.png", 1, 1},
    {"bluetooth", "icon_bluetooth.png", 1, 1},
    {"person", "icon_person.png", 1, 1},
    {"check", "checked.png", 1, 1},
    {"uncheck", "unchecked.png", 1, 1},
};

// Status values 1 to 9: warning, progress, certificate, Bluetooth, headset,
// Java; then the stream icons (receiving, sending, other).
constexpr BuiltinIcon kStatusIcons[kStatusIconRecords] = {
    {"", "icon_warning.png", 1, 1},     {"", "icon_progress.png", 4, 2},
    {"", "icon_certificate.png", 1, 1}, {"", "icon_bluetooth.png", 1, 1},
    {"", "icon_headset.png", 1, 1},     {"", "icon_java.png", 1, 1},
    {"", "icon_speaker.png", 1, 1},     {"", "icon_ptt.png", 1, 1},
    {"", "icon_intercom.png", 1, 1},
};

}  // namespace

const Picture* pictures(size_t* count) {
  if (count) *count = sizeof(kPictures) / sizeof(kPictures[0]);
  return kPictures;
}

const Picture* findPicture(std::string_view name) {
  for (const Picture& p : kPictures)
    if (name == p.name) return &p;
  return nullptr;
}

const BuiltinIcon* builtinIcons(size_t* count) {
  if (count) *count = sizeof(kBuiltinIcons) / sizeof(kBuiltinIcons[0]);
  return kBuiltinIcons;
}

int builtinIconIndex(std::string_view name) {
  for (size_t i = 0; i < sizeof(kBuiltinIcons) / sizeof(kBuiltinIcons[0]); ++i)
    if (name == kBuiltinIcons[i].name) return static_cast<int>(i);
  return -1;
}

const uint8_t* statusIconRecord(int value) {
  static const auto records = [] {
    std::array<uint8_t, kStatusIconRecords * kStatusIconRecordSize> r{};
    for (size_t i = 0; i < kStatusIconRecords; ++i) {
      ByteWriter w(r.data() + i * kStatusIconRecordSize, kStatusIconRecordSize);
      w.u8(kStatusIcons[i].frames);
      w.u8(kStatusIcons[i].delay);
      w.fixedString(kStatusIcons[i].picture, kStatusIconRecordSize - kStatusIconNameOffset);
    }
    return r;
  }();
  if (value < 1 || value > static_cast<int>(kStatusIconRecords)) return nullptr;
  return records.data() + (value - 1) * kStatusIconRecordSize;
}

}  // namespace hs::skin
