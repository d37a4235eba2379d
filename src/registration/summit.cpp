#include "registration/summit.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "fatal.h"
#include "registration/base64.h"
#include "registration/exchange.h"
#include "registration/form.h"
#include "registration/quote.h"
#include "registration/redirect.h"
#include "registration/settings.h"
#include "registration/url.h"

namespace anmelden {
namespace {

// What every registration of the run shares: the settings, worked out once,
// and the HTTP client with its connection pool.
class Registrar {
 public:
  // The run's one registrar, made at the first registration.
  static std::optional<Registrar>& Instance() {
    static std::optional<Registrar> registrar;
    return registrar;
  }
  static Registrar& Shared() {
    std::optional<Registrar>& registrar = Instance();
    if (!registrar) registrar.emplace();
    return *registrar;
  }

  void Finish() { client_.CheckIdleConnections(); }

  int Register(const Kunde& kunde);

  // Reads the settings; a missing or unusable one ends the run.
  Registrar() {
    SettingsResult settings =
        ReadSettings([](const char* name) -> const char* { return std::getenv(name); });
    if (!settings.error.empty()) Fatal(settings.error);
    endpoint_text_ = std::move(settings.settings.url);
    std::string error;
    endpoint_ = Url::Parse(endpoint_text_, error);
    if (!error.empty()) Fatal("parse " + QuoteUrl(endpoint_text_) + ": " + error);
    authorization_ = BasicCredentials(settings.settings.user, settings.settings.password);
  }

 private:
  [[noreturn]] static void Fail(std::string_view url, std::string_view cause) {
    Fatal("Post " + QuoteUrl(url) + ": " + std::string(cause));
  }

  std::string endpoint_text_;
  Url endpoint_;
  std::string authorization_;
  HttpClient client_;
  std::string body_;
};

int Registrar::Register(const Kunde& kunde) {
  client_.CheckIdleConnections();
  EncodeForm(kunde, body_);
  // The request in flight and the one before it; the first goes to the
  // endpoint as configured.
  std::optional<Url> redirected;
  const Url* url = &endpoint_;
  const std::string* url_text = &endpoint_text_;
  HttpRequest request;
  request.post = true;
  request.body = body_;
  request.authorization = authorization_;
  std::string authorization;
  std::string referer;
  for (int sent = 1;; ++sent) {
    request.url = url;
    HttpAnswer answer;
    std::string cause;
    if (!client_.Send(request, answer, cause)) Fail(*url_text, cause);

    Redirect redirect = RedirectFor(answer.status);
    if (redirect == Redirect::kNone) return answer.status;
    if (answer.location.empty()) {
      if (redirect == Redirect::kRepeat) return answer.status;
      Fail(*url_text, std::to_string(answer.status) + " response missing Location header");
    }
    std::string error;
    Url next = url->Resolve(answer.location, error);
    if (!error.empty()) {
      Fail(*url_text, "failed to parse Location header " + Quote(answer.location) + ": " + error);
    }
    if (sent == kMaxRequests) Fail(answer.location, "stopped after 10 redirects");

    // A redirected request repeats the first one's fields; whose
    // credentials go along depends on where the chain has been.
    switch (CredentialsFor(endpoint_, *url, next)) {
      case Credentials::kFirstRequests:
        request.authorization = authorization_;
        break;
      case Credentials::kTargetsOwn:
        authorization = BasicCredentials(next.user(), next.password());
        request.authorization = authorization;
        break;
      case Credentials::kNone:
        request.authorization = {};
        break;
    }
    referer = RefererFor(*url, next);
    request.referer = referer;
    if (redirect == Redirect::kGet) {
      request.post = false;
      request.body = {};
    }
    redirected = std::move(next);
    url = &*redirected;
    url_text = &redirected->text();
  }
}

}  // namespace

void FinishRegistrations() {
  if (std::optional<Registrar>& registrar = Registrar::Instance()) registrar->Finish();
}

int Summit(Kunde kunde) {
  TraceFrame frame("anmelden::Summit");
  return Registrar::Shared().Register(kunde);
}

}  // namespace anmelden
