// The WLAN driver library is supplied by the program that loads lib5347
// (handsetui); the transfer programs run without it. The library's names are
// weak references here, so lib5347 loads either way, and a call is skipped
// (result -1) where no libwlan is present.
#pragma once

#include "libwlan/wlan_api.h"

#pragma weak wlanAPI_update_profile
#pragma weak wlanAPI_get_macAddr
#pragma weak wlanAPI_make_wlan_active_nsec
#pragma weak wlanAPI_set_user_interface
#pragma weak wlanAPI_update_call_status_callActive
#pragma weak wlanAPI_update_call_status_vad

namespace l5347 {

template <class R, class... P, class... A>
int wlanCall(R (*fn)(P...), A... args) {
  return fn ? static_cast<int>(fn(args...)) : -1;
}

}  // namespace l5347
