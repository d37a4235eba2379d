/*
 * Copies libcurl's findings into the context after a transfer has failed; the caller sets proxy
 * beforehand, as the proxy queries depend on it.
 */
#include "http/library_report.h"

#include "http/trust_store.h"

namespace anmelden {

void AskLibraryAboutFailure(CURL* curl, CURLcode code, const char* error_buffer,
                            FailureContext& context) {
  context.code = code;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &context.os_error);
  if (context.proxy != nullptr) {
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &context.proxy_status);
    curl_easy_getinfo(curl, CURLINFO_PROXY_ERROR, &context.proxy_error);
    curl_off_t connected_after = 0;
    if (curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected_after) == CURLE_OK) {
      // The time stays 0 until a connection stands; where this is false, ProxyFailed takes
      // CURLE_COULDNT_CONNECT as the proxy's own failure.
      context.connected_to_proxy = connected_after > 0;
    }
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &context.response_code);
  curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &context.header_bytes);
  // A view, not a copy: the error buffer must stay unchanged while the context is in use.
  context.library_message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  context.certificate = FindCertificateProblem(curl, code, context.library_message);
}

}  // namespace anmelden
