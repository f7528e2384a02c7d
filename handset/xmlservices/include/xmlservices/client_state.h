// The XML services client's own state that the deck engine weighs and marks
// (through the hooks DxXml_RegisterHooks gives it) and that the GUI task
// keeps up to date: the view hold and return flags, the services kind, the
// copy of the phone-services rows, the push-to-talk target mark and the
// UTF-8 flag of GUI_UrlEncode.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Set while the services' view is saved aside for another application.
int DxXml_ViewHeld(void);
// Navigation came back to a held view.
int DxXml_ReturnFlag(void);
void DxXml_SetReturnFlag(void);
// 0 services, 1 directories, 2 messages, 3 none.
int DxXml_ServicesKind(void);
// The kind an "xml" parameter names ("ser", "msg", "dir"); without rows in
// the phone-services list the mode becomes 1.
void DxXml_SelectServices(const char* xml);
// Takes the phone-services rows afresh from the settings copy.
void DxXml_CopyServicesSettings(void);
// The mode word (1 when there are no rows), the rows, those in state 2 and
// the name of the first of them ("" when none).
int DxXml_ServicesMode(void);
int DxXml_ServicesRows(void);
int DxXml_ServicesActiveRows(void);
const char* DxXml_ServicesFirstActive(void);
// The services were last opened on the push-to-talk URL of the settings.
int DxXml_PttTarget(void);
void DxXml_SetPttTarget(int named);
// GUI_UrlEncode converts to UTF-8 first.
int DxXml_UrlEncodeUtf8(void);

// Tests: every flag and the copy back to 0.
void DxXml_ResetStateForTests(void);

#ifdef __cplusplus
}
#endif
