// One request of a registration as the HTTP client sends it, and the one
// result it comes to: the final answer, or why there is none.
#ifndef ANMELDEN_HTTP_HTTP_REQUEST_H_
#define ANMELDEN_HTTP_HTTP_REQUEST_H_

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "net/url.h"

namespace anmelden {

struct HttpRequest {
  const Url* url = nullptr;
  bool post = true;                // POST with the body, else GET without body
  std::string_view body;           // sent with Content-Length, also when empty
  std::string_view authorization;  // the Authorization value, empty for none
  std::string_view referer;        // the Referer value, empty for none
};

// What the redirect loop uses of a final answer.
struct HttpAnswer {
  int status = 0;
  std::string location;  // the first Location field, empty where none
};

// A request either got its final answer or failed with a cause.
class [[nodiscard]] ExchangeResult {
 public:
  static ExchangeResult Answered(HttpAnswer answer) { return ExchangeResult(std::move(answer)); }
  static ExchangeResult Failed(std::string cause) { return ExchangeResult(std::move(cause)); }

  bool answered() const { return std::holds_alternative<HttpAnswer>(value_); }
  const HttpAnswer& answer() const { return std::get<HttpAnswer>(value_); }
  const std::string& cause() const { return std::get<std::string>(value_); }

 private:
  explicit ExchangeResult(std::variant<HttpAnswer, std::string> value) : value_(std::move(value)) {}

  std::variant<HttpAnswer, std::string> value_;
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_HTTP_REQUEST_H_
