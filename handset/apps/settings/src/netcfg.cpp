// Network configuration of a profile, the USB interface and Wavelink.
#include <syslog.h>

#include <cctype>
#include <cstring>

#include "lib5347/init.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "settings_app.h"
#include "ui/runtime.h"

namespace hs::settings {

using namespace l5347;

namespace {

bool rowIs(const FieldRow& r, const char* n) {
  return std::strcmp(r.name, n) == 0;
}
std::string rowValue(State& st, const char* n) {
  FieldRow* r = findRow(st.netRows, n);
  return r != nullptr ? r->value : std::string();
}
bool yes(State& st, const char* n) {
  return rowValue(st, n) == "1";
}

std::string prompt(int id, const char* title) {
  return title != nullptr ? phraseFmt(id, title) : std::string();
}

void invalid(int id) {
  post(Answer(deck::NC_INVALID).val("msg", phrase(id)));
}

bool isAddressRow(const FieldRow& r) {
  static const char* const kAddr[] = {"IPAddr", "Router",    "Subnet",   "DNS1",
                                      "DNS2",   "TFTPSrvr1", "TFTPSrvr2"};
  for (const char* n : kAddr)
    if (rowIs(r, n)) return true;
  return false;
}

void reloadRow(std::vector<FieldRow>& rows, const char* name) {
  if (FieldRow* r = findRow(rows, name)) fillRow(*r);
}

bool isActiveProfile(const State& st) {
  return st.editIndex == l5347::get(snap().status, l5347::status::selectedProfile);
}

}  // namespace

void refillNetRows(State& st) {
  getMiscSettings(&snap().misc);
  getNetworkProfile(&snap().netProfile, st.editIndex);
  snap().shownProfile = st.editIndex;
  st.reload = false;
  for (auto& r : st.netRows) fillRow(r);
  if (FieldRow* r = findRow(st.netRows, "DHCP_REL")) r->value = std::to_string(st.dhcpRelease);
  if (FieldRow* r = findRow(st.netRows, "ECFG")) r->value = std::to_string(st.ecfg);
  if (st.dhcpRelease == 1) {
    const bool dhcp = yes(st, "DHCP");
    for (auto& r : st.netRows) {
      if ((dhcp && (rowIs(r, "IPAddr") || rowIs(r, "Router") || rowIs(r, "Subnet") ||
                    rowIs(r, "DhcpSvr"))) ||
          (rowIs(r, "TFTPSrvr1") && !yes(st, "ALTTFTP")) ||
          ((rowIs(r, "DNS1") || rowIs(r, "DNS2")) && !yes(st, "ALTDNS")) ||
          (rowIs(r, "Domain") && !yes(st, "ALTDOMAIN")))
        r.value.clear();
    }
  }
}

// The rows DHCP fills while it is on: they show no Edit and refuse it.
bool suppliedByDhcp(State& st, const FieldRow& r) {
  if (!yes(st, "DHCP")) return false;
  if (r.flags & kDhcpAddr) return true;
  if (rowIs(r, "TFTPSrvr1") || rowIs(r, "TFTPSrvr2")) return !yes(st, "ALTTFTP");
  if (r.flags & kDnsAddr) return !yes(st, "ALTDNS");
  if (rowIs(r, "Domain")) return !yes(st, "ALTDOMAIN");
  return false;
}

// The rows as "&amp;name=value", yes/no rows as their phrases.
void appendNetRows(State& st, Answer& a, bool withKeys) {
  const bool locked = !st.unlocked || profileLock(st.editIndex) == 1;
  for (auto& r : st.netRows) {
    if (r.flags & kYesNo)
      a.val(r.name, phrase(r.value == "1" ? PH_YES : PH_NO));
    else
      a.val(r.name, r.value);
    if (!withKeys || r.keys == nullptr) continue;
    const bool save = st.unsaved;
    const char* keys;
    if (locked || (r.flags & kReadOnly) || (!(r.flags & kYesNo) && suppliedByDhcp(st, r)))
      keys = (save ? deck::noeditkeysSave : deck::noeditkeys).id;
    else if (r.flags & kYesNo)
      keys = r.value == "0" ? (save ? deck::yeskeysSave : deck::yeskeys).id
                            : (save ? deck::nokeysSave : deck::nokeys).id;
    else
      keys = (save ? deck::editkeysSave : deck::editkeys).id;
    a.raw(std::string("&amp;") + r.keys + "keys=" + keys);
  }
}

SETTINGS_HANDLER(NETCFG) {
  (void)d;
  Answer a(deck::SETTINGS_NETCFG, "&amp;src=net");
  a.val("lock", profileLock(st.editIndex) == 1 ? std::string("setting_locked.png") : lockIcon());
  if (st.reload) refillNetRows(st);
  if (isActiveProfile(st))
    a.val("dhcprel", phrase(rowValue(st, "DHCP_REL") == "1" ? PH_YES_602 : PH_NO_603));
  else
    a.raw("&amp;hrel=1");
  appendNetRows(st, a, true);
  a.raw(st.unsaved ? "&amp;nokeys=noeditkeysSave" : "&amp;nokeys=noeditkeys");
  st.screen = kNetCfg;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(NCEDIT) {
  if (!st.unlocked) {
    refuse(PH_SETTINGS_LOCKED);
    return 1;
  }
  const int lock = profileLock(st.editIndex);
  if (lock == 2 || lock == 1) {
    refuse(lock == 2 ? PH_FIELD_IS_READ_ONLY : PH_PROFILE_BLOCKED);
    return 1;
  }
  FieldRow* r = findRow(st.netRows, param(d, "var"));
  if (r == nullptr) return 1;
  const bool dhcp = yes(st, "DHCP");
  if (r->flags & kYesNo) {
    r->value = r->value == "1" ? "0" : "1";
    if (rowIs(*r, "DHCP_REL") && r->value == "1" && !dhcp) {
      r->value = "0";
      invalid(PH_DHCP_DISABLED);
      return 1;
    }
    st.unsaved = true;
    menuPosPush();
    st.keep = true;
    return on_NETCFG(st, nullptr);
  }
  if (r->flags & kReadOnly || r->keys == nullptr) return 1;
  if (suppliedByDhcp(st, *r)) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  const bool letters = (r->flags & kLetters) != 0;
  st.shift = letters;
  const char* title = param(d, "title");
  Answer a(deck::NETCFG_INPUT, "&amp;evt=NCVALIDATE");
  a.val("suggest", r->value).val("curval", r->value).raw(std::string("&amp;var=") + r->name);
  a.raw(letters ? "&amp;flags=AN" : "&amp;flags=N.").raw("&amp;inputkeys=netcfginputkeys");
  a.val("inputpro", prompt(PH_EDIT_S, title)).val("inputcur", prompt(PH_CURRENT_S, title));
  a.val("inputnew", prompt(PH_NEW_S, title));
  post(a);
  menuPosPush();
  st.screen = kNetInput;
  return 1;
}

SETTINGS_HANDLER(NCVALIDATE) {
  FieldRow* r = findRow(st.netRows, param(d, "var"));
  const char* val = param(d, "val");
  if (r == nullptr || val == nullptr) return 1;
  auto fail = [&](int id) {
    invalid(id);
    reloadRow(st.netRows, r->name);
    return 1;
  };
  if (isAddressRow(*r)) {
    if (!isDottedQuad(val)) return fail(PH_INVALID_INPUT_VALUE);
    const uint32_t a = dottedToHost(val);
    if (rowIs(*r, "Subnet") && !isContiguousMask(a)) return fail(PH_INVALID_INPUT_VALUE);
    if (rowIs(*r, "Router") && a == 0) return fail(PH_INVALID_INPUT_VALUE);
    if (rowIs(*r, "TFTPSrvr1") || rowIs(*r, "TFTPSrvr2")) {
      if (a == 0) return fail(PH_INVALID_INPUT_VALUE);
      GUI_SetWatchdogLimit(20);
      const bool inCtl = isServerInCTL(val) != 0;
      GUI_SetWatchdogLimit(10);
      if (!inCtl) return fail(PH_TFTP_NOT_IN_CTL);
    }
    if (rowIs(*r, "IPAddr") && isThisAddressDuplicate("wlan0", val))
      return fail(PH_DUPLICATE_IP_ADDRESS);
  }
  std::string v(val);
  size_t n = std::min<size_t>(v.size(), 63);
  while (n > 0 && n < v.size() && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
  r->value = v.substr(0, n);
  st.unsaved = true;
  st.keep = true;
  return on_NETCFG(st, nullptr);
}

namespace {

void cfgSaveNet(State& st) {
  st.ecfg = rowValue(st, "ECFG") == "1" ? 1 : 0;
  NetworkProfile& np = snap().netProfile;
  if (st.ecfg == 1) {
    if (uiAccess() != 1) {
      refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      return;
    }
    set(snap().misc, misc::lnqDiscovery, 1);
    setMiscSettings(&snap().misc);
    NetworkProfile zero{};
    setNetworkProfile(&zero, st.editIndex);
    refillNetRows(st);
    if (isActiveProfile(st)) {
      VRTQSettings v{};
      URLSettings u{};
      SecuritySettings s{};
      setVRTQSettings(&v);
      setURLSettings(&u);
      setSecuritySettings(&s);
    }
    st.keep = true;
    on_NWKPROCONFIG(st, nullptr);
    return;
  }
  const bool dhcp = yes(st, "DHCP");
  if (!dhcp) {
    const uint32_t ip = dottedToHost(rowValue(st, "IPAddr").c_str());
    const uint32_t router = dottedToHost(rowValue(st, "Router").c_str());
    const uint32_t mask = dottedToHost(rowValue(st, "Subnet").c_str());
    int err = 0;
    if (ip == 0)
      err = PH_IP_ADDRESS_REQUIRED;
    else if (router != 0 && mask == 0)
      err = PH_INVALID_SUBNET_MASK;
    else if (router != 0 && (router & mask) != (ip & mask))
      err = PH_ROUTER_NOT_ON_SUBNET;
    if (err != 0) {
      invalid(err);
      st.reload = true;
      return;
    }
    set(np, netprofile::address, htonlish(ip));
    set(np, netprofile::gateway(0), htonlish(router));
    set(np, netprofile::subnetMask, htonlish(mask));
  } else {
    set(np, netprofile::address, 0u);
    set(np, netprofile::gateway(0), 0u);
    set(np, netprofile::subnetMask, 0u);
    for (const char* n : {"IPAddr", "Router", "Subnet"})
      if (FieldRow* r = findRow(st.netRows, n)) r->value = "0.0.0.0";
  }
  const bool altDns = yes(st, "ALTDNS"), altTftp = yes(st, "ALTTFTP"),
             altDomain = yes(st, "ALTDOMAIN");
  for (auto& r : st.netRows) {
    if (rowIs(r, "DHCP")) {
      set(np, netprofile::staticAddress, r.value == "0" ? 1 : 0);
    } else if (rowIs(r, "DNS1") || rowIs(r, "DNS2")) {
      const size_t k = rowIs(r, "DNS1") ? 0 : 1;
      if (altDns || !dhcp) {
        set(np, netprofile::dns(k), htonlish(dottedToHost(r.value.c_str())));
      } else {
        set(np, netprofile::dns(k), 0u);
        r.value = "0.0.0.0";
      }
    } else if (rowIs(r, "TFTPSrvr1") || rowIs(r, "TFTPSrvr2")) {
      const size_t k = rowIs(r, "TFTPSrvr1") ? 0 : 1;
      if (altTftp || !dhcp) {
        set(np, netprofile::tftp(k), htonlish(dottedToHost(r.value.c_str())));
      } else {
        set(np, netprofile::tftp(k), 0u);
        r.value = "0.0.0.0";
      }
    } else if (rowIs(r, "ALTTFTP")) {
      set(np, netprofile::ownTftp, r.value == "1" ? 1 : 0);
    } else if (rowIs(r, "DHCP_REL")) {
      st.dhcpRelease = r.value == "1" ? 1 : 0;
    } else if (rowIs(r, "LNQ")) {
      set(snap().misc, misc::lnqDiscovery, r.value == "0" ? 0 : 1);
    } else if (rowIs(r, "Domain")) {
      if (altDomain || !dhcp) {
        set(np, netprofile::domainName, r.value);
      } else {
        set(np, netprofile::domainName, "");
        r.value.clear();
      }
    }
  }
  setMiscSettings(&snap().misc);
  if (isActiveProfile(st) && st.dhcpRelease != st.dhcpReleaseAtMenu) {
    if (st.dhcpRelease == 1) {
      pDhcpCmd();
      logLine(LOG_INFO, "release ip\n");
      SK_handleEvent("SK_DHCPRELEASE", nullptr);
    } else {
      logLine(LOG_INFO, "reboot phone due to dhcp release \n");
      acquierIp();
      SendRestartEventToInit();
    }
    st.dhcpReleaseAtMenu = st.dhcpRelease;
  }
  if (uiAccess() == 1)
    setNetworkProfile(&np, st.editIndex);
  else
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
  st.unsaved = false;
  st.keep = true;
  on_NWKPROCONFIG(st, nullptr);
}

}  // namespace

SETTINGS_HANDLER(CFGSAVE) {
  const char* src = param(d, "src");
  if (src != nullptr && std::strcmp(src, "wlan") == 0) {
    cfgSaveWlan(st, d);
    return 1;
  }
  if (src != nullptr && std::strcmp(src, "usb") == 0) {
    if (uiAccess() == 1)
      setUSBSettings(&snap().usb);
    else
      refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    st.keep = true;
    return on_SETTINGS(st, nullptr);
  }
  cfgSaveNet(st);
  return 1;
}

SETTINGS_HANDLER(SYSTEMCFG) {
  (void)d;
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  st.screen = kSystemMenu;
  postCard(deck::SYSTEM_MENU);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(USBCONFIG) {
  (void)d;
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  const bool statics = get(snap().usb, usb::staticAddress) != 0;
  Answer a(deck::USBCONFIG_MENU);
  a.raw(st.unlocked ? "&amp;usbkeys=usbeditkeys" : "&amp;usbkeys=usbbackkeys");
  a.raw(st.unlocked && statics ? "&amp;usbkeys1=usbeditkeys" : "&amp;usbkeys1=usbbackkeys");
  a.val("lock", lockIcon()).val("en", phrase(statics ? PH_DISABLED : PH_ENABLED));
  for (auto& r : st.usbRows) {
    fillRow(r);
    std::string keys = !st.unlocked ? deck::noeditkeys.id
                       : (r.flags & kYesNo)
                           ? (r.value == "0" ? deck::yeskeysSave.id : deck::nokeysSave.id)
                           : deck::editkeys.id;
    a.raw("&amp;src=usb").raw(std::string("&amp;") + r.keys + "keys=" + keys);
    a.val(r.name, r.value);
  }
  st.screen = kUsbConfig;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(USBEDIT) {
  if (!st.unlocked) {
    refuse(PH_SETTINGS_LOCKED);
    return 1;
  }
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  FieldRow* r = findRow(st.usbRows, param(d, "var"));
  if (r == nullptr) return 1;
  const bool dhcp = get(snap().usb, usb::staticAddress) == 0;
  if (r->flags & kYesNo) {
    set(snap().usb, usb::staticAddress, dhcp ? 1 : 0);
    menuPosPush();
    st.keep = true;
    return on_USBCONFIG(st, nullptr);
  }
  if (dhcp) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  const char* title = param(d, "title");
  st.shift = false;
  Answer a(deck::NETCFG_INPUT, "&amp;evt=USBVALIDATE");
  a.val("suggest", r->value).val("curval", r->value).raw(std::string("&amp;var=") + r->name);
  a.raw("&amp;flags=N.&amp;inputkeys=usbinputkeys");
  a.val("inputpro", prompt(PH_EDIT_S, title)).val("inputcur", prompt(PH_CURRENT_S, title));
  a.val("inputnew", prompt(PH_NEW_S, title));
  post(a);
  menuPosPush();
  st.screen = kUsbInput;
  return 1;
}

SETTINGS_HANDLER(USBVALIDATE) {
  FieldRow* r = findRow(st.usbRows, param(d, "var"));
  const char* val = param(d, "val");
  if (r == nullptr || val == nullptr) return 1;
  if (!(r->flags & kYesNo)) {
    const bool ok =
        isDottedQuad(val) && (!rowIs(*r, "USBMASK") || isContiguousMask(dottedToHost(val)));
    if (!ok) {
      invalid(PH_INVALID_INPUT_VALUE);
      reloadRow(st.usbRows, r->name);
      return 1;
    }
  }
  if (rowIs(*r, "USBDHCP"))
    set(snap().usb, usb::staticAddress, std::strcmp(val, "1") == 0 ? 0 : 1);
  else if (rowIs(*r, "USBIP"))
    set(snap().usb, usb::address, htonlish(dottedToHost(val)));
  else
    set(snap().usb, usb::subnetMask, htonlish(dottedToHost(val)));
  setUSBSettings(&snap().usb);
  st.keep = true;
  return on_USBCONFIG(st, nullptr);
}

SETTINGS_HANDLER(WVLNKCFG) {
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  if (hasParam(d, "ini")) st.wavelinkBase = snap().wavelink;
  const WavelinkSettings& w = snap().wavelink;
  const bool alt = get(w, wavelink::useAlternate) != 0;
  Answer a(deck::WAVELINK_MENU);
  a.raw(alt ? "&amp;wvkeys=wveditkeys" : "&amp;wvkeys=noeditkeys");
  a.val("lock", lockIcon()).val("en", phrase(get(w, wavelink::enabled) ? PH_ENABLED : PH_DISABLED));
  a.val("alt", phrase(alt ? PH_YES_602 : PH_NO_603));
  a.val("server", alt ? get(w, wavelink::alternateServer) : get(w, wavelink::server));
  a.val("ver", get(w, wavelink::enablerVersion));
  for (size_t i = 0; i < 4; ++i) {
    a.val(("pron" + std::to_string(i + 1)).c_str(), get(w, wavelink::infoText(2 * i)));
    a.val(("prov" + std::to_string(i + 1)).c_str(), get(w, wavelink::infoText(2 * i + 1)));
  }
  a.raw(alt ? "&amp;wvev=WVLNKEDIT" : "&amp;wvev=NULL");
  st.screen = kWavelink;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(WVLNKEDIT) {
  if (!st.unlocked) {
    refuse(PH_SETTINGS_LOCKED);
    return 1;
  }
  FieldRow* r = findRow(st.wvRows, param(d, "var"));
  if (r == nullptr) return 1;
  fillRow(*r);
  const bool server = rowIs(*r, "altwvsvr");
  st.shift = server;
  const char* title = param(d, "title");
  Answer a(deck::NETCFG_INPUT, "&amp;evt=WVLNKVALIDATE");
  a.num("max", r->max).val("suggest", r->value).val("curval", r->value);
  a.raw(std::string("&amp;var=") + r->name).raw(server ? "&amp;flags=N." : "&amp;flags=AN");
  a.raw("&amp;inputkeys=wlancfginputkeys");
  a.val("inputpro", prompt(PH_EDIT_S, title)).val("inputcur", prompt(PH_CURRENT_S, title));
  a.val("inputnew", prompt(PH_NEW_S, title));
  post(a);
  menuPosPush();
  st.screen = kWavelinkInput;
  return 1;
}

SETTINGS_HANDLER(WVLNKVALIDATE) {
  FieldRow* r = findRow(st.wvRows, param(d, "var"));
  const char* val = param(d, "val");
  if (r == nullptr || val == nullptr) return 1;
  WavelinkSettings& w = snap().wavelink;
  std::string_view v(val);
  if (rowIs(*r, "altwvsvr")) {
    set(w, wavelink::alternateServer, v.substr(0, 63));
  } else {
    v = v.substr(0, 99);
    const bool name = r->name[3] == 'n';
    if (name) {
      for (char c : v)
        if (!std::isalnum(static_cast<unsigned char>(c))) {
          invalid(PH_ALPHANUMERIC_CHARACTERS_ONLY);
          return 1;
        }
    }
    const size_t k = static_cast<size_t>(r->name[4] - '1');
    set(w, wavelink::infoText(name ? 2 * k : 2 * k + 1), v);
  }
  setWavelinkSettings(&w);
  st.keep = true;
  return on_WVLNKCFG(st, nullptr);
}

}  // namespace hs::settings
