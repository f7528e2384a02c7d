// The hooks the upper layers register, and the engine's calls through them.
#include <syslog.h>

#include <atomic>

#include "upcalls.h"

namespace {

GuiDirectoryHooks gDirectory{};
GuiXmlHooks gXml{};
std::atomic<bool> gDirectoryMissLogged{false};
std::atomic<bool> gXmlMissLogged{false};

// The hook, or null after one log line for its group.
template <typename F>
F directory(F GuiDirectoryHooks::*member) {
  F f = gDirectory.*member;
  if (f == nullptr && !gDirectoryMissLogged.exchange(true))
    syslog(LOG_WARNING, "no directory screens registered: the directory mode does nothing");
  return f;
}

template <typename F>
F xml(F GuiXmlHooks::*member) {
  F f = gXml.*member;
  if (f == nullptr && !gXmlMissLogged.exchange(true))
    syslog(LOG_WARNING, "no XML services registered: pages and requests are dropped");
  return f;
}

// The client's state: unregistered, it is the zero state, quietly.
template <typename F>
F xmlState(F GuiXmlHooks::*member) {
  return gXml.*member;
}

}  // namespace

extern "C" {

void GUI_SetDirectoryHooks(const GuiDirectoryHooks* hooks) {
  gDirectory = hooks != nullptr ? *hooks : GuiDirectoryHooks{};
}

void GUI_SetXmlHooks(const GuiXmlHooks* hooks) {
  gXml = hooks != nullptr ? *hooks : GuiXmlHooks{};
}

}  // extern "C"

namespace hs::ui::upcall {

int dirGetPage(DirectoryPage* page) {
  auto f = directory(&GuiDirectoryHooks::getPage);
  return f != nullptr ? f(page) : 0;
}

void dirSetPage(int top, int cursor) {
  if (auto f = directory(&GuiDirectoryHooks::setPage)) f(top, cursor);
}

void dirShowList(int mode) {
  if (auto f = directory(&GuiDirectoryHooks::showList)) f(mode);
}

void dirSetSearchText(const char* text) {
  if (auto f = directory(&GuiDirectoryHooks::setSearchText)) f(text);
}

void dirShowPage(int mode) {
  if (auto f = directory(&GuiDirectoryHooks::showPage)) f(mode);
}

void xmlProcessPage(void* word) {
  if (auto f = xml(&GuiXmlHooks::processPage)) f(word);
}

void xmlHandleExecute(const char* objectText, int push) {
  if (auto f = xml(&GuiXmlHooks::handleExecute)) f(objectText, push);
}

int xmlDispatchEvent(Dict* params) {
  auto f = xml(&GuiXmlHooks::dispatchEvent);
  return f != nullptr ? f(params) : 0;
}

int xmlIsSharedLineBuffer(const void* lines) {
  auto f = xml(&GuiXmlHooks::isSharedLineBuffer);
  return f != nullptr ? f(lines) : 0;
}

void httpInitRequests() {
  if (auto f = xml(&GuiXmlHooks::initRequests)) f();
}

HttpRequest* httpOpenBuffered(char* url, uint32_t capacity, GuiHttpCallback callback, int purpose) {
  auto f = xml(&GuiXmlHooks::openBuffered);
  return f != nullptr ? f(url, capacity, callback, purpose) : nullptr;
}

int httpParseHostPort(const char* text, char* host, size_t size, uint16_t* port) {
  auto f = xml(&GuiXmlHooks::parseHostPort);
  return f != nullptr ? f(text, host, size, port) : -1;
}

HttpRequest* httpFindRequestAny(uint32_t handle) {
  auto f = xml(&GuiXmlHooks::findRequestAny);
  return f != nullptr ? f(handle) : nullptr;
}

void httpReleaseRequest(HttpRequest* request) {
  if (auto f = xml(&GuiXmlHooks::releaseRequest)) f(request);
}

int httpRequestFinal(const HttpRequest* request) {
  auto f = xml(&GuiXmlHooks::requestFinal);
  return f != nullptr ? f(request) : 0;
}

int httpRequestFailed(const HttpRequest* request) {
  auto f = xml(&GuiXmlHooks::requestFailed);
  return f != nullptr ? f(request) : 0;
}

uint32_t httpRequestHandle(const HttpRequest* request) {
  auto f = xml(&GuiXmlHooks::requestHandle);
  return f != nullptr ? f(request) : 0;
}

const char* httpRequestText(HttpRequest* request) {
  auto f = xml(&GuiXmlHooks::requestText);
  return f != nullptr ? f(request) : nullptr;
}

const char* httpRequestUrl(const HttpRequest* request) {
  auto f = xml(&GuiXmlHooks::requestUrl);
  return f != nullptr ? f(request) : nullptr;
}

void setCreate(ReqSet** set) {
  if (auto f = xml(&GuiXmlHooks::setCreate)) f(set);
}

void setDestroy(ReqSet** set) {
  if (auto f = xml(&GuiXmlHooks::setDestroy)) f(set);
}

void setClear(ReqSet** set) {
  if (auto f = xml(&GuiXmlHooks::setClear)) f(set);
}

void setAdd(ReqSet* set, HttpRequest* request) {
  if (auto f = xml(&GuiXmlHooks::setAdd)) f(set, request);
}

void setRemove(ReqSet* set, HttpRequest* request) {
  if (auto f = xml(&GuiXmlHooks::setRemove)) f(set, request);
}

int setHolds(const ReqSet* set, const HttpRequest* request) {
  auto f = xml(&GuiXmlHooks::setHolds);
  return f != nullptr ? f(set, request) : 0;
}

int xmlViewHeld() {
  auto f = xmlState(&GuiXmlHooks::viewHeld);
  return f != nullptr ? f() : 0;
}

void xmlSetReturnFlag() {
  if (auto f = xmlState(&GuiXmlHooks::setReturnFlag)) f();
}

void xmlSelectServices(const char* xml) {
  if (auto f = xmlState(&GuiXmlHooks::selectServices)) f(xml);
}

int xmlServicesMode() {
  auto f = xmlState(&GuiXmlHooks::servicesMode);
  return f != nullptr ? f() : 0;
}

int xmlServicesActiveRows() {
  auto f = xmlState(&GuiXmlHooks::servicesActiveRows);
  return f != nullptr ? f() : 0;
}

const char* xmlServicesFirstActive() {
  auto f = xmlState(&GuiXmlHooks::servicesFirstActive);
  const char* name = f != nullptr ? f() : nullptr;
  return name != nullptr ? name : "";
}

void xmlSetPttTarget(int named) {
  if (auto f = xmlState(&GuiXmlHooks::setPttTarget)) f(named);
}

int xmlUrlEncodeUtf8() {
  auto f = xmlState(&GuiXmlHooks::urlEncodeUtf8);
  return f != nullptr ? f() : 0;
}

int xmlTickCountdowns() {
  auto f = xmlState(&GuiXmlHooks::tickCountdowns);
  return f != nullptr ? f() : 0;
}

}  // namespace hs::ui::upcall
