// The engine's calls into the layers above it, through the hooks those layers
// registered (ui/engine_hooks.h). A hook not registered does nothing: the
// call returns 0 or null.
#pragma once

#include "ui/engine_hooks.h"

namespace hs::ui::upcall {

int dirGetPage(DirectoryPage* page);
void dirSetPage(int top, int cursor);
void dirShowList(int mode);
void dirSetSearchText(const char* text);
void dirShowPage(int mode);

void xmlProcessPage(void* word);
void xmlHandleExecute(const char* objectText, int push);
int xmlDispatchEvent(Dict* params);
int xmlIsSharedLineBuffer(const void* lines);

void httpInitRequests();
HttpRequest* httpOpenBuffered(char* url, uint32_t capacity, GuiHttpCallback callback, int purpose);
HttpRequest* httpFindRequestAny(uint32_t handle);
void httpReleaseRequest(HttpRequest* request);
int httpRequestFinal(const HttpRequest* request);
int httpRequestFailed(const HttpRequest* request);
uint32_t httpRequestHandle(const HttpRequest* request);
const char* httpRequestText(HttpRequest* request);
const char* httpRequestUrl(const HttpRequest* request);
int httpParseHostPort(const char* text, char* host, size_t size, uint16_t* port);

void setCreate(ReqSet** set);
void setDestroy(ReqSet** set);
void setClear(ReqSet** set);
void setAdd(ReqSet* set, HttpRequest* request);
void setRemove(ReqSet* set, HttpRequest* request);
int setHolds(const ReqSet* set, const HttpRequest* request);

int xmlViewHeld();
void xmlSetReturnFlag();
void xmlSelectServices(const char* xml);
int xmlServicesMode();
int xmlServicesActiveRows();
const char* xmlServicesFirstActive();
void xmlSetPttTarget(int named);
int xmlUrlEncodeUtf8();
int xmlTickCountdowns();

}  // namespace hs::ui::upcall
