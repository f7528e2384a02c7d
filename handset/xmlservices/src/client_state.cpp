// The client's flags and its copy of the phone-services rows. Only the GUI
// task reads and writes them.
#include "xmlservices/client_state.h"

#include <cstdio>
#include <string>

#include "client_state_internal.h"
#include "lib5347/settings.h"
#include "ui/services.h"

namespace {

int gViewHeld = 0;
int gReturnFlag = 0;
int gServicesKind = 0;
int gServicesMode = 0;
int gServicesRows = 0;
int gServicesActiveRows = 0;
char gServicesFirstActive[64] = "";
int gPttTarget = 0;
int gUrlEncodeUtf8 = 0;

}  // namespace

namespace hs::dxxml {

void setViewHeld(bool held) {
  gViewHeld = held ? 1 : 0;
}

}  // namespace hs::dxxml

extern "C" {

int DxXml_ViewHeld(void) {
  return gViewHeld;
}

int DxXml_ReturnFlag(void) {
  return gReturnFlag;
}

void DxXml_SetReturnFlag(void) {
  gReturnFlag = 1;
}

int DxXml_ServicesKind(void) {
  return gServicesKind;
}

void DxXml_SelectServices(const char* xml) {
  if (xml == nullptr) return;
  const std::string kind = xml;
  if (kind == "ser") gServicesKind = 0;
  if (kind == "msg") gServicesKind = 2;
  if (kind == "dir") gServicesKind = 1;
  if (gServicesRows == 0) gServicesMode = 1;
}

void DxXml_CopyServicesSettings(void) {
  const auto* g = static_cast<const ServicesSettings*>(GUI_ServicesSettingsCopy());
  int rows = l5347::get(*g, l5347::services::count);
  rows = rows < 0 ? 0 : rows > SERVICES_MAX ? SERVICES_MAX : rows;
  gServicesRows = rows;
  gServicesMode = rows == 0 ? 1 : l5347::get(*g, l5347::services::provisioning);
  gServicesActiveRows = 0;
  gServicesFirstActive[0] = 0;
  for (int i = 0; i < rows; ++i) {
    if (l5347::get(*g, l5347::services::type(i)) != 2) continue;
    if (gServicesActiveRows++ == 0)
      std::snprintf(gServicesFirstActive, sizeof gServicesFirstActive, "%s",
                    l5347::get(*g, l5347::services::name(i)).c_str());
  }
}

int DxXml_ServicesMode(void) {
  return gServicesMode;
}

int DxXml_ServicesRows(void) {
  return gServicesRows;
}

int DxXml_ServicesActiveRows(void) {
  return gServicesActiveRows;
}

const char* DxXml_ServicesFirstActive(void) {
  return gServicesFirstActive;
}

int DxXml_PttTarget(void) {
  return gPttTarget;
}

void DxXml_SetPttTarget(int named) {
  gPttTarget = named != 0 ? 1 : 0;
}

int DxXml_UrlEncodeUtf8(void) {
  return gUrlEncodeUtf8;
}

void DxXml_ResetStateForTests(void) {
  gViewHeld = gReturnFlag = gServicesKind = gServicesMode = gServicesRows = 0;
  gServicesActiveRows = gPttTarget = gUrlEncodeUtf8 = 0;
  gServicesFirstActive[0] = 0;
}

}  // extern "C"
