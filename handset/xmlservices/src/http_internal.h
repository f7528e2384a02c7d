// What the HTTP client's files share among themselves.
#pragma once

#include <cstdint>
#include <string>

#include "xmlservices/http.h"

namespace hs::xml {

// The queues between OpenURL, the connect loop and the receive thread,
// created once.
int connectQueue();
int receiveQueue();

// Under the GUI lock: the head of the request list.
HttpRequest* listHead();

// Ends a request: closes it, then runs its callback (or releases it).
void finishRequest(HttpRequest* request);
// Fails a request: state Failed, then as finishRequest.
void failRequest(HttpRequest* request, const char* why);

// The URL for a log line: its query and fragment are left out, since they
// may carry form values and credentials.
std::string loggableUrl(const char* url);

// Posts a request string to the current application (or to none).
void postToCurrent(const char* request);
void postToNone(const char* request);
// A status phrase for the user; the status line is the list view's.
void showStatusPhrase(int phraseId);

int idleLimit();
// Monotonic milliseconds.
int64_t monotonicMs();
// The request has taken longer than its kind may.
bool pastDeadline(const HttpRequest* request, int64_t now);

}  // namespace hs::xml
