/*
 * Fills one table of function pointers by looking up each symbol by name. The loader carries the
 * first error past all later lookups, so one check at the end decides whether the table is handed
 * out. The table is built when it is first asked for and shared from then on.
 */
#include "registration/libraries.h"

#include <string>

#include "fatal.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

class Loader {
 public:
  template <typename Function>
  void Find(SharedLibrary library, const char* name, Function& function) {
    // After a failed lookup the rest do nothing, so the error reported is the first cause and not
    // a later one.
    if (!error_.empty()) return;
    void* symbol = FindSharedLibrarySymbol(library, name, error_);
    function = reinterpret_cast<Function>(symbol);
  }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

HttpLibraries Load() {
  // Value-initialised, so a pointer whose lookup was skipped is null rather than indeterminate.
  HttpLibraries l{};
  Loader loader;
  constexpr SharedLibrary kCurl = SharedLibrary::kCurl;
  loader.Find(kCurl, "curl_global_init", l.global_init);
  loader.Find(kCurl, "curl_easy_init", l.easy_init);
  loader.Find(kCurl, "curl_easy_cleanup", l.easy_cleanup);
  loader.Find(kCurl, "curl_easy_setopt", l.easy_setopt);
  loader.Find(kCurl, "curl_easy_getinfo", l.easy_getinfo);
  loader.Find(kCurl, "curl_easy_perform", l.easy_perform);
  loader.Find(kCurl, "curl_easy_strerror", l.easy_strerror);
  loader.Find(kCurl, "curl_url", l.url);
  loader.Find(kCurl, "curl_url_cleanup", l.url_cleanup);
  loader.Find(kCurl, "curl_url_set", l.url_set);
  loader.Find(kCurl, "curl_url_get", l.url_get);
  loader.Find(kCurl, "curl_url_strerror", l.url_strerror);
  loader.Find(kCurl, "curl_free", l.free);
  loader.Find(SharedLibrary::kSsl, "SSL_CTX_set_default_verify_paths",
              l.ssl_ctx_set_default_verify_paths);
  loader.Find(SharedLibrary::kIdn2, "idn2_to_ascii_8z", l.idn2_to_ascii_8z);
  loader.Find(SharedLibrary::kIdn2, "idn2_free", l.idn2_free);
  if (!loader.error().empty()) Fatal(loader.error());
  return l;
}

}  // namespace

const HttpLibraries& Libraries() {
  // A function-local static is initialised once, even if several threads make the first call
  // together.
  static const HttpLibraries libraries = Load();
  return libraries;
}

}  // namespace anmelden
