/*
 * Decides from a snapshot of the environment whether a request goes direct, takes a proxy or
 * fails. ProxyChoice parses the http and https values once and keeps the results, failures
 * included. For then finds the source for the scheme and applies the CGI refusal, the exemptions
 * and any parse failure, in that order. It works the source out again with the functions the
 * constructor used, so the variable it names matches the stored result.
 */
#include "net/proxy.h"

#include <cstdlib>
#include <utility>

#include "net/ip_address.h"
#include "net/no_proxy.h"
#include "net/url.h"
#include "quote.h"

namespace anmelden {
namespace {

// Copies the value, since a later change to the environment may invalidate the pointer from
// getenv.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

const std::string& FirstNonEmpty(const std::string& first, const std::string& second) {
  return first.empty() ? second : first;
}

// The value a target takes, the variable that holds it, and whether that is
// HTTP_PROXY: the only variable that a CGI client can set.
struct Source {
  // Both are views, and the value points into the ProxyEnvironment, which must outlive the Source.
  std::string_view value;
  std::string_view variable;
  bool from_upper_case_http_proxy = false;
};

Source HttpSource(const ProxyEnvironment& environment) {
  if (!environment.HTTP_PROXY.empty()) return {environment.HTTP_PROXY, "HTTP_PROXY", true};
  return {environment.http_proxy, "http_proxy", false};
}

// Falls back to the http value, and so possibly to HTTP_PROXY.
Source HttpsSource(const ProxyEnvironment& environment) {
  if (!environment.HTTPS_PROXY.empty()) return {environment.HTTPS_PROXY, "HTTPS_PROXY", false};
  if (!environment.https_proxy.empty()) return {environment.https_proxy, "https_proxy", false};
  // The flag comes along with the value, so the CGI refusal also covers https targets that fall
  // back to HTTP_PROXY.
  return HttpSource(environment);
}

bool Exempt(const ProxyEnvironment& environment, std::string_view host, int port) {
  std::string_view bare = WithoutBrackets(host);
  if (bare == "localhost") return true;
  if (std::optional<IpAddress> address = ParseIpAddress(bare); address && IsLoopback(*address)) {
    return true;
  }
  return ListedInNoProxy(FirstNonEmpty(environment.NO_PROXY, environment.no_proxy), host, port);
}

}  // namespace

ProxyEnvironment ProxyEnvironment::FromProcess() {
  ProxyEnvironment environment;
  environment.HTTP_PROXY = Variable("HTTP_PROXY");
  environment.http_proxy = Variable("http_proxy");
  environment.HTTPS_PROXY = Variable("HTTPS_PROXY");
  environment.https_proxy = Variable("https_proxy");
  environment.NO_PROXY = Variable("NO_PROXY");
  environment.no_proxy = Variable("no_proxy");
  environment.REQUEST_METHOD = Variable("REQUEST_METHOD");
  return environment;
}

// Parses the values anew on each call; for many requests, keep one ProxyChoice.
Result<std::optional<Proxy>> ChooseProxy(const ProxyEnvironment& environment,
                                         std::string_view scheme, std::string_view host, int port) {
  return ProxyChoice(environment).For(scheme, host, port);
}

ProxyChoice::ProxyChoice(ProxyEnvironment environment) : environment_(std::move(environment)) {
  // Reads the member, as the parameter has been moved from. An empty value leaves the optional
  // unset, which For takes as a direct connection.
  if (Source http = HttpSource(environment_); !http.value.empty()) {
    http_.emplace(ParseProxyUrl(http.value));
  }
  if (Source https = HttpsSource(environment_); !https.value.empty()) {
    https_.emplace(ParseProxyUrl(https.value));
  }
}

Result<std::optional<Proxy>> ProxyChoice::For(std::string_view scheme, std::string_view host,
                                              int port) const {
  using Choice = Result<std::optional<Proxy>>;
  Source source;
  // Three states follow: no value where the variables are empty, a failure where the value did not
  // parse, or a proxy.
  const std::optional<Result<Proxy>>* parsed = nullptr;
  if (scheme == "http") {
    source = HttpSource(environment_);
    parsed = &http_;
  } else if (scheme == "https") {
    source = HttpsSource(environment_);
    parsed = &https_;
  } else {
    return Choice(std::nullopt);
  }
  if (!parsed->has_value()) return Choice(std::nullopt);
  const Result<Proxy>& proxy = **parsed;
  // Only a value that parsed is refused here; one that did not goes on to the exemptions, so an
  // exempt host still connects directly.
  if (proxy && source.from_upper_case_http_proxy && !environment_.REQUEST_METHOD.empty()) {
    return Failure{std::string(kCgiProxyRefusal)};
  }
  if (Exempt(environment_, host, port)) return Choice(std::nullopt);
  // A value that does not parse is refused rather than passed by: going
  // direct would send the credentials around the proxy the operator chose.
  if (!proxy) {
    return Failure{"environment variable " + std::string(source.variable) +
                   " does not parse as a proxy URL: " + proxy.failure() + " in " +
                   Quote(HideUserInfo(source.value))};
  }
  return Choice(std::optional<Proxy>(*proxy));
}

}  // namespace anmelden
