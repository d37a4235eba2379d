#ifndef ANMELDEN_REGISTRATION_LIBRARIES_H_
#define ANMELDEN_REGISTRATION_LIBRARIES_H_

#include <curl/curl.h>
#include <idn2.h>
#include <openssl/ssl.h>

namespace anmelden {

// The calls the HTTP client makes into libcurl, OpenSSL and libidn2. The
// libraries are loaded at the first registration, not at start: loading them
// and their own dependencies costs a run several times what the rest of its
// start does, and a run with an empty or broken list needs none of them.
struct HttpLibraries {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
  decltype(&::SSL_CTX_set_default_verify_paths) ssl_ctx_set_default_verify_paths;
  decltype(&::idn2_to_ascii_8z) idn2_to_ascii_8z;
  decltype(&::idn2_free) idn2_free;
};

// The libraries, loaded at the first call; a failure to load them ends the
// run with the fatal report.
const HttpLibraries& Libraries();

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_LIBRARIES_H_
