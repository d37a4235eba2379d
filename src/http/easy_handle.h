// The libcurl easy handle, owned: cleaned up when its owner goes.
#ifndef ANMELDEN_HTTP_EASY_HANDLE_H_
#define ANMELDEN_HTTP_EASY_HANDLE_H_

#include <curl/curl.h>

#include <memory>

namespace anmelden {

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_EASY_HANDLE_H_
