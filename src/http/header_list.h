// A header list in libcurl's linked form, built from the project's own strings.
#ifndef ANMELDEN_HTTP_HEADER_LIST_H_
#define ANMELDEN_HTTP_HEADER_LIST_H_

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace anmelden {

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

#endif  // ANMELDEN_HTTP_HEADER_LIST_H_
