/*
 * Builds the field lines of a request and of a CONNECT as strings, leaving out credentials and
 * Referer where their source is empty.
 */
#include "http/request_header.h"

#ifndef ANMELDEN_VERSION
#define ANMELDEN_VERSION "0"
#endif

namespace anmelden {

namespace {

// The literals join at compile time, so ANMELDEN_VERSION must itself be a string literal.
constexpr const char* kUserAgentField = "User-Agent: anmelden/" ANMELDEN_VERSION;

}  // namespace

std::vector<std::string> RequestFields(const HttpRequest& request,
                                       std::string_view proxy_authorization) {
  std::vector<std::string> fields;
  // Eleven is the count with every optional field present.
  fields.reserve(11);
  fields.push_back("Host: " + request.url->host_field());
  fields.push_back(kUserAgentField);
  // Tests the method, not the body: an empty POST still sends "Content-Length: 0".
  if (request.post) fields.push_back("Content-Length: " + std::to_string(request.body.size()));
  if (!request.authorization.empty()) {
    fields.push_back("Authorization: " + std::string(request.authorization));
  }
  fields.push_back("Content-Type: application/x-www-form-urlencoded");
  if (!request.referer.empty()) fields.push_back("Referer: " + std::string(request.referer));
  fields.push_back("Accept-Encoding: gzip");
  if (!proxy_authorization.empty()) {
    fields.push_back("Proxy-Authorization: " + std::string(proxy_authorization));
  }
  fields.push_back("Accept:");
  // Without this entry libcurl may add "Expect: 100-continue" to a larger POST and wait for the
  // server's go-ahead.
  fields.push_back("Expect:");
  fields.push_back("Proxy-Connection:");
  return fields;
}

std::vector<std::string> TunnelFields(std::string_view proxy_authorization) {
  std::vector<std::string> fields;
  if (!proxy_authorization.empty()) {
    fields.push_back("Proxy-Authorization: " + std::string(proxy_authorization));
  }
  fields.push_back(kUserAgentField);
  fields.push_back("Proxy-Connection:");
  return fields;
}

}  // namespace anmelden
