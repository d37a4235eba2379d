#include "registration/summit.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fatal.h"
#include "http/credentials.h"
#include "http/redirect_rules.h"
#include "platform/platform.h"
#include "quote.h"
#include "registration/form.h"
#include "registration/redirect_policy.h"

namespace anmelden {
namespace {

// `shown_url`: a URL as a report shows it (Url::display() and the like).
Failure PostFailure(std::string_view shown_url, std::string_view cause) {
  return Failure{"Post " + Quote(shown_url) + ": " + std::string(cause)};
}

// The trace's detail of a registration: "customer 3 of 40", and the
// interruption that came meanwhile.
class NumberDetail : public TraceDetail {
 public:
  explicit NumberDetail(CustomerNumber number) : number_(number) {}

  void Describe(TraceLine& line) const override {
    AppendCustomer(line, number_);
    // The first signal lets this registration finish; where it fails
    // instead, its report still says that the run was interrupted.
    if (const char* signal = Interruption()) {
      line.Append(", interrupted by ");
      line.Append(signal);
      line.Append(" while it was being registered");
    }
  }

 private:
  CustomerNumber number_;
};

// The requests of one registration: the first to the endpoint, then one
// for each redirect, made from the one before it.
class RequestChain {
 public:
  RequestChain(const Url& endpoint, std::string_view authorization, std::string_view body)
      : endpoint_(endpoint), first_authorization_(authorization) {
    request_.url = &endpoint_;
    request_.post = true;
    request_.body = body;
    request_.authorization = first_authorization_;
  }
  // The request points into the chain.
  RequestChain(const RequestChain&) = delete;
  RequestChain& operator=(const RequestChain&) = delete;

  const HttpRequest& request() const { return request_; }
  const Url& url() const { return *request_.url; }

  // Turns the chain to `next`: the first request's fields, the credentials
  // that the chain allows there, a Referer, and a GET where the redirect
  // asks for one.
  void Follow(Url next, RedirectStep step) {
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
    if (step == RedirectStep::kFollowAsGet) {
      request_.post = false;
      request_.body = {};
    }
    redirected_ = std::move(next);
    request_.url = &*redirected_;
  }

 private:
  const Url& endpoint_;
  std::string_view first_authorization_;
  std::optional<Url> redirected_;
  std::string authorization_;
  std::string referer_;
  HttpRequest request_;
};

}  // namespace

Result<int> SendFollowingRedirects(const Url& endpoint, std::string_view authorization,
                                   std::string_view body, RequestSender& sender) {
  RequestChain chain(endpoint, authorization, body);
  for (int sent = 1;; ++sent) {
    const Url& url = chain.url();
    Result<HttpAnswer> result = sender.Send(chain.request());
    if (!result.ok()) return PostFailure(url.display(), result.failure());
    const HttpAnswer& answer = result.value();

    const RedirectStep step = StepFor(answer.status, !answer.location.empty());
    if (step == RedirectStep::kFinal) return answer.status;
    if (step == RedirectStep::kMissingLocation) {
      return PostFailure(url.display(),
                         std::to_string(answer.status) + " response missing Location header");
    }
    Result<Url> next = url.Resolve(answer.location);
    if (!next) {
      return PostFailure(url.display(), "failed to parse Location header " +
                                            Quote(HideUserInfo(answer.location)) + ": " +
                                            next.failure());
    }
    if (sent == kMaxRequests) {
      return PostFailure(next->written_display(), kTooManyRedirects);
    }
    chain.Follow(std::move(next).value(), step);
  }
}

void AppendCustomer(TraceLine& line, CustomerNumber number) {
  line.Append("customer ");
  line.Append(number.number);
  line.Append(" of ");
  line.Append(number.of);
}

int Summit(RegistrationClient& client, Kunde kunde, CustomerNumber number) {
  NumberDetail detail(number);
  TraceFrame frame("anmelden::Summit", &detail);
  try {
    client.sender().CheckIdleConnections();
    EncodeForm(kunde, client.form_buffer());
    Result<int> status = SendFollowingRedirects(client.endpoint(), client.authorization(),
                                                client.form_buffer(), client.sender());
    if (!status) Fatal(status.failure());
    return *status;
  } catch (const std::bad_alloc&) {
    // The form, or the HTTP client, the library's own memory included.
    FatalOutOfMemory();
  }
}

}  // namespace anmelden
