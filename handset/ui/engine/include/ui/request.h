// The one builder of request strings and of data put into markup.
//
// Request strings are "name=value" pairs joined by "&amp;". Names and fixed
// parts are constants of the code; every data value goes through
// Request::add, which protects it so that it stays one value through the
// decoding and splitting of a post: "&", "<" and ">" become 0x1F, 0x1E and
// 0x1D, the second "_" of "__" is written "&#95;", a NUL is dropped and a
// 0x80 that starts no UTF-8 character becomes "?". Data can therefore never
// add a pair, an event, a phrase reference or an inline card.
#pragma once

#include <string>
#include <string_view>

#include "ui/app_events.h"

namespace hs::ui {

// A data value in its request form.
std::string requestValue(std::string_view value);
// A data value in its markup form: "&", "<", ">" and both quotes as entities,
// control bytes dropped.
std::string markupText(std::string_view text);

class Request {
 public:
  Request() = default;
  // A constant beginning such as "event=APP_REQUEST" or "card=volume".
  explicit Request(const char* head) : text_(head != nullptr ? head : "") {}
  // An application event's request, then the constant pairs rest ("&amp;target=...").
  explicit Request(const AppEvent& event, const char* rest = "") : text_(event.request) {
    text_ += rest;
  }

  // Appends name=value with the value protected.
  Request& add(const char* name, std::string_view value);
  Request& add(const char* name, long value);
  // Appends a constant pair text such as "event=APP_RESUME" (never data).
  Request& constant(const char* pair);
  // Appends a protected value without a separator, to the last pair.
  Request& appendValue(std::string_view value);

  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }

 private:
  void separate();
  std::string text_;
};

}  // namespace hs::ui
