#include "registration/summit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request_sender.h"
#include "parse_url.h"
#include "registration/registration_client.h"

namespace anmelden {
namespace {

// A request as the sender got it, its views copied.
struct SentRequest {
  std::string url;  // the URL's text, user information included
  bool post = false;
  std::string body;
  std::string authorization;
  std::string referer;
  int idle_checks_before = 0;
};

// Answers each request with the next result of its script and records it.
// A request beyond the script fails the test.
class ScriptedSender final : public RequestSender {
 public:
  explicit ScriptedSender(std::vector<Result<HttpAnswer>> script) : script_(std::move(script)) {}

  Result<HttpAnswer> Send(const HttpRequest& request) override {
    sent.push_back({request.url->text(), request.post, std::string(request.body),
                    std::string(request.authorization), std::string(request.referer), idle_checks});
    if (sent.size() > script_.size()) {
      ADD_FAILURE() << "request beyond the script: " << request.url->text();
      return Failure{"request beyond the script"};
    }
    return script_[sent.size() - 1];
  }

  void CheckIdleConnections() override { ++idle_checks; }

  std::vector<SentRequest> sent;
  int idle_checks = 0;

 private:
  std::vector<Result<HttpAnswer>> script_;
};

Result<HttpAnswer> Answer(int status, std::string location = {}) {
  return HttpAnswer{status, std::move(location)};
}

// Temporary redirects to each of `locations`, then a 200.
std::vector<Result<HttpAnswer>> HopsThen200(const std::vector<std::string_view>& locations) {
  std::vector<Result<HttpAnswer>> script;
  script.reserve(locations.size() + 1);
  for (std::string_view location : locations) script.push_back(Answer(307, std::string(location)));
  script.push_back(Answer(200));
  return script;
}

constexpr std::string_view kEndpoint = "http://a.example/r";
constexpr std::string_view kFirst = "Basic c2VydmljZTpwdw==";  // service:pw
constexpr std::string_view kOwn = "Basic dTpw";                // u:p
constexpr std::string_view kBody = "kuvorna=J%C3%B6rg";

Result<int> Register(std::string_view endpoint, ScriptedSender& sender) {
  Url url = ParseUrl(endpoint);
  return SendFollowingRedirects(url, kFirst, kBody, sender);
}

TEST(SummitTest, RedirectToGetDropsTheBodyAndTemporaryOneRepeatsThePost) {
  struct Case {
    std::vector<int> statuses;  // of the redirects, each to "/hop<n>"
    bool last_is_post;
  } cases[] = {
      {{301}, false},      {{302}, false},     {{303}, false},      {{307}, true},
      {{308}, true},       {{307, 308}, true}, {{302, 307}, false},  // a GET stays a GET
      {{307, 303}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.statuses));
    std::vector<Result<HttpAnswer>> script;
    for (std::size_t n = 1; n <= c.statuses.size(); ++n) {
      script.push_back(Answer(c.statuses[n - 1], "/hop" + std::to_string(n)));
    }
    script.push_back(Answer(200));
    ScriptedSender sender(std::move(script));
    Result<int> status = Register(kEndpoint, sender);
    ASSERT_TRUE(status.ok()) << status.failure();
    EXPECT_EQ(*status, 200);
    ASSERT_EQ(sender.sent.size(), c.statuses.size() + 1);

    const SentRequest& first = sender.sent.front();
    EXPECT_EQ(first.url, kEndpoint);
    EXPECT_TRUE(first.post);
    EXPECT_EQ(first.body, kBody);
    EXPECT_EQ(first.authorization, kFirst);
    EXPECT_EQ(first.referer, "");

    const SentRequest& last = sender.sent.back();
    EXPECT_EQ(last.url, "http://a.example/hop" + std::to_string(c.statuses.size()));
    EXPECT_EQ(last.post, c.last_is_post);
    EXPECT_EQ(last.body, c.last_is_post ? kBody : "");
  }
}

TEST(SummitTest, TemporaryRedirectWithoutLocationIsTheFinalAnswer) {
  for (int status : {307, 308}) {
    ScriptedSender sender({Answer(status)});
    Result<int> answer = Register(kEndpoint, sender);
    ASSERT_TRUE(answer.ok()) << answer.failure();
    EXPECT_EQ(*answer, status);
    EXPECT_EQ(sender.sent.size(), 1u);
  }
}

// Each failure names the request that got it, its password hidden, and no
// request goes out after it.
TEST(SummitTest, FailuresNameTheRequestThatGotThem) {
  constexpr std::string_view kEndpointWithPassword = "http://u:secret@a.example/r";
  struct Case {
    std::vector<Result<HttpAnswer>> script;
    std::string_view failure;
  } cases[] = {
      // The answer holds an empty Location both where the field is missing
      // and where it is empty.
      {{Answer(301)}, R"(Post "http://u:***@a.example/r": 301 response missing Location header)"},
      {{Answer(302)}, R"(Post "http://u:***@a.example/r": 302 response missing Location header)"},
      {{Answer(303)}, R"(Post "http://u:***@a.example/r": 303 response missing Location header)"},
      {{Answer(307, "/x"), Answer(302)},
       R"(Post "http://u:***@a.example/x": 302 response missing Location header)"},
      {{Answer(302, "http://v:pw@b.example:99x/")},
       R"(Post "http://u:***@a.example/r": failed to parse Location header )"
       R"("http:***@b.example:99x/": invalid port)"},
      {{Failure{"connection refused"}}, R"(Post "http://u:***@a.example/r": connection refused)"},
      {{Answer(302, "/x"), Failure{"connection reset"}},
       R"(Post "http://u:***@a.example/x": connection reset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    ScriptedSender sender(c.script);
    Result<int> status = Register(kEndpointWithPassword, sender);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure(), c.failure);
    EXPECT_EQ(sender.sent.size(), c.script.size());
  }
}

TEST(SummitTest, TenthRedirectIsNotFollowed) {
  for (int redirect : {302, 307}) {
    SCOPED_TRACE(redirect);
    std::vector<Result<HttpAnswer>> nine;
    for (int n = 1; n <= 9; ++n) nine.push_back(Answer(redirect, "/hop" + std::to_string(n)));
    std::vector<Result<HttpAnswer>> ten = nine;
    ten.push_back(Answer(redirect, "/hop10"));
    nine.push_back(Answer(200));

    ScriptedSender after_nine(nine);
    Result<int> status = Register(kEndpoint, after_nine);
    ASSERT_TRUE(status.ok()) << status.failure();
    EXPECT_EQ(*status, 200);
    EXPECT_EQ(after_nine.sent.size(), 10u);

    // The report quotes the tenth Location as it was received.
    ScriptedSender after_ten(ten);
    status = Register(kEndpoint, after_ten);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.failure(), R"(Post "/hop10": stopped after 10 redirects)");
    EXPECT_EQ(after_ten.sent.size(), 10u);
  }
}

TEST(SummitTest, CredentialsOfEachHop) {
  // A is the endpoint's host, B another; each hop a 307 to the Location.
  struct Case {
    std::string_view chain;
    std::vector<std::string_view> locations;
    std::vector<std::string_view> authorizations;  // of the redirected requests
  } cases[] = {
      {"A -> A", {"/x"}, {kFirst}},
      {"A -> B", {"http://b.example/x"}, {""}},
      {"A -> B -> A", {"http://b.example/x", "http://a.example/y"}, {"", ""}},
      {"A -> B -> B", {"http://b.example/x", "/y"}, {"", ""}},
      {"A -> u:p@A", {"http://u:p@a.example/x"}, {kFirst}},
      {"A -> u:p@B", {"http://u:p@b.example/x"}, {kOwn}},
      // A relative Location takes the user information of the URL before it.
      {"A -> u:p@B -> relative", {"http://u:p@b.example/x", "/y"}, {kOwn, kOwn}},
      {"A -> u:p@B -> B", {"http://u:p@b.example/x", "http://b.example/y"}, {kOwn, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    ScriptedSender sender(HopsThen200(c.locations));
    Result<int> status = Register(kEndpoint, sender);
    ASSERT_TRUE(status.ok()) << status.failure();
    ASSERT_EQ(sender.sent.size(), c.locations.size() + 1);
    EXPECT_EQ(sender.sent[0].authorization, kFirst);
    for (std::size_t hop = 0; hop < c.authorizations.size(); ++hop) {
      EXPECT_EQ(sender.sent[hop + 1].authorization, c.authorizations[hop]) << "hop " << hop + 1;
    }
  }
}

TEST(SummitTest, RefererIsThePreviousUrlWithoutUserInformationOrFragment) {
  struct Case {
    std::string_view endpoint;
    std::vector<std::string_view> locations;
    std::vector<std::string_view> referers;  // of the redirected requests
  } cases[] = {
      {"http://u:p@a.example/r?q#f",
       {"/x#g", "/y"},
       {"http://a.example/r?q", "http://a.example/x"}},
      // None from https to http.
      {"https://a.example/r", {"http://a.example/x"}, {""}},
      {"http://a.example/r",
       {"https://a.example/x", "http://a.example/y"},
       {"http://a.example/r", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    ScriptedSender sender(HopsThen200(c.locations));
    Result<int> status = Register(c.endpoint, sender);
    ASSERT_TRUE(status.ok()) << status.failure();
    ASSERT_EQ(sender.sent.size(), c.locations.size() + 1);
    EXPECT_EQ(sender.sent[0].referer, "");
    for (std::size_t hop = 0; hop < c.referers.size(); ++hop) {
      EXPECT_EQ(sender.sent[hop + 1].referer, c.referers[hop]) << "hop " << hop + 1;
    }
  }
}

// Two customers through one client: each registration looks at the idle
// connections first and starts at the endpoint with its own form.
TEST(SummitTest, EachRegistrationStartsAtTheEndpointWithItsOwnForm) {
  auto owned = std::make_unique<ScriptedSender>(
      std::vector<Result<HttpAnswer>>{Answer(302, "/x"), Answer(200), Answer(201)});
  ScriptedSender& sender = *owned;
  RegistrationClient client(ParseUrl(kEndpoint), std::string(kFirst), std::move(owned));

  Kunde first;
  first.Nachname = "Müller & Söhne";
  first.Vorname = "Jörg";
  EXPECT_EQ(Summit(client, first, {1, 2}), 200);
  Kunde second;
  second.Vorname = "Zwei";
  EXPECT_EQ(Summit(client, second, {2, 2}), 201);

  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(sender.sent[0].body, "kuname=M%C3%BCller+%26+S%C3%B6hne&kuvorna=J%C3%B6rg");
  EXPECT_EQ(sender.sent[0].idle_checks_before, 1);
  const SentRequest& next = sender.sent[2];
  EXPECT_EQ(next.url, kEndpoint);
  EXPECT_TRUE(next.post);
  EXPECT_EQ(next.body, "kuvorna=Zwei");
  EXPECT_EQ(next.authorization, kFirst);
  EXPECT_EQ(next.referer, "");
  EXPECT_EQ(next.idle_checks_before, 2);
}

}  // namespace
}  // namespace anmelden
