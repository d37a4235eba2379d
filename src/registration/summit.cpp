#include "registration/summit.h"

#include <optional>
#include <string>

#include "fatal.h"
#include "registration/credentials.h"
#include "registration/form.h"
#include "registration/quote.h"
#include "registration/redirect.h"

namespace anmelden {
namespace {

// `shown_url`: a URL as a report shows it (Url::display() and the like).
[[noreturn]] void Fail(std::string_view shown_url, std::string_view cause) {
  Fatal("Post " + Quote(shown_url) + ": " + std::string(cause));
}

}  // namespace

int Summit(RegistrationClient& client, Kunde kunde) {
  TraceFrame frame("anmelden::Summit");
  client.http().CheckIdleConnections();
  std::string& body = client.form_buffer();
  EncodeForm(kunde, body);
  // The request in flight and the one before it; the first goes to the
  // endpoint as configured.
  const Url& endpoint = client.endpoint();
  std::optional<Url> redirected;
  const Url* url = &endpoint;
  HttpRequest request;
  request.post = true;
  request.body = body;
  request.authorization = client.authorization();
  std::string authorization;
  std::string referer;
  for (int sent = 1;; ++sent) {
    request.url = url;
    ExchangeResult result = client.http().Send(request);
    if (!result.answered()) Fail(url->display(), result.cause());
    const HttpAnswer& answer = result.answer();

    Redirect redirect = RedirectFor(answer.status);
    if (redirect == Redirect::kNone) return answer.status;
    if (answer.location.empty()) {
      if (redirect == Redirect::kRepeat) return answer.status;
      Fail(url->display(), std::to_string(answer.status) + " response missing Location header");
    }
    std::string error;
    Url next = url->Resolve(answer.location, error);
    if (!error.empty()) {
      Fail(url->display(), "failed to parse Location header " +
                               Quote(HideUserInfo(answer.location)) + ": " + error);
    }
    if (sent == kMaxRequests) Fail(next.written_display(), "stopped after 10 redirects");

    // A redirected request repeats the first one's fields; whose
    // credentials go along depends on where the chain has been.
    switch (CredentialsFor(endpoint, *url, next)) {
      case Credentials::kFirstRequests:
        request.authorization = client.authorization();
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
  }
}

}  // namespace anmelden
