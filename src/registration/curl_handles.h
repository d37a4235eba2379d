#ifndef ANMELDEN_REGISTRATION_CURL_HANDLES_H_
#define ANMELDEN_REGISTRATION_CURL_HANDLES_H_

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace anmelden {

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// What curl_easy_setopt reads from its variadic argument: a long, a
// curl_off_t or a pointer (function pointers included). Anything else, an
// int say, would be read with the wrong width.
template <typename Value>
concept CurlOptionValue =
    std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> || std::is_pointer_v<Value>;
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

// Sets options on a handle one after another and stops at the first that
// fails, so that a run of settings is checked once, at its end.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* curl, CURLcode code = CURLE_OK) : curl_(curl), code_(code) {}

  template <CurlOptionValue Value>
  void operator()(CURLoption option, Value value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(curl_, option, value);
  }
  CURLcode code() const { return code_; }

 private:
  CURL* curl_;
  CURLcode code_;
};

// A header list in the library's linked form, built from the project's own
// strings: the library only reads such a list, so one entry (the body's
// length) can change between requests without building the list again.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  void Assign(std::vector<std::string> fields) {
    fields_ = std::move(fields);
    nodes_.assign(fields_.size(), curl_slist{});
    Link();
  }
  void Replace(std::size_t index, std::string_view field) {
    fields_[index].assign(field);
    nodes_[index].data = fields_[index].data();
  }
  // The entry that starts with `prefix`, or npos.
  std::size_t Find(std::string_view prefix) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].starts_with(prefix)) return i;
    }
    return std::string::npos;
  }
  curl_slist* get() { return nodes_.empty() ? nullptr : nodes_.data(); }

 private:
  void Link() {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      nodes_[i].data = fields_[i].data();
      nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
    }
  }

  std::vector<std::string> fields_;
  std::vector<curl_slist> nodes_;
};

}  // namespace anmelden

#endif  // ANMELDEN_REGISTRATION_CURL_HANDLES_H_
