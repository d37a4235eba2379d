#include "registration/summit.h"

#include <optional>
#include <string>

#include "fatal.h"
#include "http/credentials.h"
#include "http/redirect_status.h"
#include "quote.h"
#include "registration/form.h"
#include "registration/redirect_policy.h"

namespace anmelden {
namespace {

// `shown_url`: a URL as a report shows it (Url::display() and the like).
[[noreturn]] void Fail(std::string_view shown_url, std::string_view cause) {
  Fatal("Post " + Quote(shown_url) + ": " + std::string(cause));
}

// The requests of one registration: the first to the endpoint, then one
// for each redirect, made from the one before it.
class RequestChain {
 public:
  RequestChain(const RegistrationClient& client, std::string_view body)
      : endpoint_(client.endpoint()), first_authorization_(client.authorization()) {
    request_.url = &endpoint_;
    request_.post = true;
    request_.body = body;
    request_.authorization = first_authorization_;
  }

  const HttpRequest& request() const { return request_; }
  const Url& url() const { return *request_.url; }

  // Turns the chain to `next`: the first request's fields, the credentials
  // that the chain allows there, a Referer, and a GET where the redirect
  // asks for one.
  void Follow(Url next, Redirect redirect) {
    switch (CredentialsFor(endpoint_, url(), next)) {
      case Credentials::kFirstRequests:
        request_.authorization = first_authorization_;
        break;
      case Credentials::kTargetsOwn:
        authorization_ = BasicCredentials(next.user(), next.password());
        request_.authorization = authorization_;
        break;
      case Credentials::kNone:
        request_.authorization = {};
        break;
    }
    referer_ = RefererFor(url(), next);
    request_.referer = referer_;
    if (redirect == Redirect::kGet) {
      request_.post = false;
      request_.body = {};
    }
    redirected_ = std::move(next);
    request_.url = &*redirected_;
  }

 private:
  const Url& endpoint_;
  const std::string& first_authorization_;
  std::optional<Url> redirected_;
  std::string authorization_;
  std::string referer_;
  HttpRequest request_;
};

}  // namespace

int Summit(RegistrationClient& client, Kunde kunde) {
  TraceFrame frame("anmelden::Summit");
  client.http().CheckIdleConnections();
  EncodeForm(kunde, client.form_buffer());
  RequestChain chain(client, client.form_buffer());
  for (int sent = 1;; ++sent) {
    const Url& url = chain.url();
    ExchangeResult result = client.http().Send(chain.request());
    if (!result.answered()) Fail(url.display(), result.cause());
    const HttpAnswer& answer = result.answer();

    Redirect redirect = RedirectFor(answer.status);
    if (redirect == Redirect::kNone) return answer.status;
    if (answer.location.empty()) {
      if (redirect == Redirect::kRepeat) return answer.status;
      Fail(url.display(), std::to_string(answer.status) + " response missing Location header");
    }
    Result<Url> next = url.Resolve(answer.location);
    if (!next) {
      Fail(url.display(), "failed to parse Location header " +
                              Quote(HideUserInfo(answer.location)) + ": " + next.failure());
    }
    if (sent == kMaxRequests) Fail(next->written_display(), "stopped after 10 redirects");
    chain.Follow(std::move(next).value(), redirect);
  }
}

}  // namespace anmelden
