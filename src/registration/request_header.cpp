/*
 * Builds the header fields of one request as complete lines, leaving out the optional ones that do
 * not apply.
 */
#include "registration/request_header.h"

#ifndef ANMELDEN_VERSION
// Must be a string literal, since the User-Agent line joins it to its text by literal
// concatenation.
#define ANMELDEN_VERSION "0"
#endif

namespace anmelden {

std::vector<std::string> RequestFields(const HttpRequest& request) {
  std::vector<std::string> fields;
  fields.reserve(9);
  fields.push_back("Host: " + request.url->host_field());
  fields.push_back("User-Agent: anmelden/" ANMELDEN_VERSION);
  if (request.post) fields.push_back("Content-Length: " + std::to_string(request.body.size()));
  if (!request.authorization.empty()) {
    fields.push_back("Authorization: " + std::string(request.authorization));
  }
  fields.push_back("Content-Type: application/x-www-form-urlencoded");
  if (!request.referer.empty()) fields.push_back("Referer: " + std::string(request.referer));
  fields.push_back("Accept-Encoding: gzip");
  // To libcurl, a name with nothing after its colon removes the field it would otherwise add
  // itself.
  fields.push_back("Accept:");
  fields.push_back("Expect:");
  return fields;
}

}  // namespace anmelden
