#include "support/card_table.h"

#include <sstream>

#include "ui/deck_cards.h"

namespace enginetest {

namespace {
std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}
}  // namespace

const std::vector<DeckCards>& builtinCardTable() {
  static const std::vector<DeckCards> table = {
      {"basic", words("init boot startup back noip invalid invalidkeys idle reboot keyunlock "
                      "keyunlockconfirm newonkeys emptyonkeys dialingkeys dxdownkeys holdkeys "
                      "nosoftkeys selectap answer")},
      {"skclog",
       words("pdirsoon pdirempty pdirnomatch pdir contactkeys pbnomatchkeys pbnomatchkeysm "
             "pdirmtaps contactmtapskeys listonlykeys listonlymtapkeys loadingkeys contact "
             "viewcontact viewnumbers phonekeys dialkeys textkeys editname editphone "
             "editcontact calllist calllistkeys intercomkeys norecordkeys editdial calllogs "
             "missedlogs recvdlogs placedlogs dirkeys3 dirkeys dirkeys2 spdiallist spbackkeys "
             "spassignkeys spdelkeys newspkeys newmtapspkeys selconkeys assignsp confirm_sp "
             "confirm conflict storeconkeys newconkeys select_store selconkeys selconmtapkeys "
             "edittype selectap answer javakeys javakeysactive javakeyspaused clearconfirm")},
      {"settings",
       words("scanresult authfail login enterpin factreset SETTINGS_MENU SYSTEM_MENU LISTSELECT "
             "listsaveeditkeys listeditbackkeys listselectkeys listselkeys listselkeys2 "
             "listbackkeys NWKPROFILE_MENU DEVCONFIG_MENU DEV_DVX_MENU DEV_NETWORK_MENU "
             "DEV_WLAN_MENU DEV_HTTP_MENU DEV_LOCALE_MENU DEV_SECURITY_MENU DEV_QOS_MENU "
             "DEV_UI_MENU SECCONFIG_MENU secselkeys secexitkeys micupdkeys lsccancelkeys "
             "lscexitkeys lscupdkeys TRUSTLIST_MENU CTLFILE_MENU CTLKeys CTLEraseKeys LSCUPDATE "
             "USBCONFIG_MENU usbbackkeys usbeditkeys WAVELINK_MENU wveditkeys PHONESET_MENU "
             "SOUNDSET_MENU changekeys viewkeys VOLUME_MENU DISPLAYSET_MENU KEYPADSET_MENU "
             "BLUETOOTH_MENU DEVLIST_MENU devlistkeys devemptykeys devscankeys SCAN_MENU "
             "stopscankeys pairkeys rescankeys PASSKEY rename PAIRFAIL pairingkeys unpairConf "
             "homepage backimage SETTINGS_RINGS SETTINGS_RINGTONE_STATUS SETTINGS_RINGTONE_APPLY "
             "SETTINGS_BRIGHTNESS SETTINGS_AUTO_LOCK SETTINGS_RINGVOL SETTINGS_MODESET "
             "SETTINGS_RINGTYPE ringSaveKeys ringNoSaveKeys SETTINGS_NETCFG SETTINGS_WLANCFG "
             "wlannoeditkeys wlaneditkeys rmlogkeys SETTINGS_MODELINFO NETCFG_INPUT NETCFG_INPUT2 "
             "netcfginputkeys usbinputkeys wlancfginputkeys varinputkeys yeskeysSave nokeysSave "
             "editkeysSave noeditkeysSave yeskeys nokeys editkeys wepnoeditkeys wepeditkeys "
             "noeditkeys SETTINGS_STATUS STATUSMSG netstat callstat FIRMVER DEBUGS SURVEY nullkey "
             "detailkey NEIGHBORDETAIL SURVEYDETAIL ROAMSTAT DIAG KEY_DIAG AUDIO_DIAG SCAN_DIAG "
             "SETTINGS_NOTIFICATION SETTINGS_INPUT inputkeys NC_INVALID selectap")},
      {"volume", words("volume savevolkeys nosavevolkeys volkeys")},
      {"dxxml", words("keyunlock keyunlockconfirm httpfail error parseError empty init status "
                      "keyssel javakeys javakeysactive javakeyspaused keysupd keysinput keyscancel "
                      "keysdir editdial backpreview selectap answer")},
  };
  return table;
}

std::vector<std::string> missingParams(const char* deck, const char* card,
                                       const std::string& request) {
  std::vector<std::string> missing;
  for (const auto* ref : hs::ui::cards::kAllCards) {
    if (std::string(ref->deck) != deck || std::string(ref->id) != card) continue;
    for (size_t i = 0; i < ref->paramCount; ++i) {
      std::string name = ref->params[i];
      std::string pair = name + "=";
      bool found = request.rfind(pair, 0) == 0 ||
                   request.find("&amp;" + pair) != std::string::npos ||
                   request.find("&" + pair) != std::string::npos;
      if (!found) missing.push_back(name);
    }
  }
  return missing;
}

}  // namespace enginetest
