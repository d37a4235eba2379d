// The host-name conversion of the POSIX build, with libidn2: the library the
// system's resolver uses for names outside ASCII.

#include <idn2.h>

#include <memory>

#include "platform/platform.h"

namespace anmelden {
namespace {

struct IdnString {
  void operator()(char* text) const { idn2_free(text); }
};

}  // namespace

std::optional<std::string> AsciiHostName(std::string_view host) {
  std::string copy(host);
  char* converted = nullptr;
  int code = idn2_to_ascii_8z(copy.c_str(), &converted, IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, IdnString> owned(converted);
  if (code != IDN2_OK || converted == nullptr) return std::nullopt;
  return std::string(converted);
}

}  // namespace anmelden
