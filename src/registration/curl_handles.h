#ifndef ANMELDEN_REGISTRATION_CURL_HANDLES_H_
#define ANMELDEN_REGISTRATION_CURL_HANDLES_H_

#include "registration/libraries.h"

#include <memory>

namespace anmelden {

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { Libraries().easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

// A header list that frees itself; Append keeps the list whole on failure.
class HeaderList {
 public:
  bool Append(const char* field) {
    curl_slist* extended = Libraries().slist_append(list_.get(), field);
    if (extended == nullptr) return false;
    (void)list_.release();
    list_.reset(extended);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  struct Deleter {
    void operator()(curl_slist* list) const { Libraries().slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, Deleter> list_;
};

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_CURL_HANDLES_H_
