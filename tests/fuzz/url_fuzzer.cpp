// Fuzzes the URL parser against the HTTP library's own, lenient one: whatever
// password the library would read from a text, the tool never shows it, be
// the text an endpoint that parses or not, or a Location resolved against one.
// And a text quoted in a report, whatever its bytes, shows only characters
// that print and gives the bytes back when its escapes are undone.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "net/url.h"
#include "quote.h"

namespace {

using anmelden::fuzz::Check;

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The password the library reads from `text` (resolved against `base`
// where given) as it stands in the text; empty where it reads none.
std::string LibraryPassword(const std::string& text, const char* base) {
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
  if (!handle) return {};
  unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME;
  if (base != nullptr && curl_url_set(handle.get(), CURLUPART_URL, base, flags) != CURLUE_OK) {
    return {};
  }
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return {};
  char* raw = nullptr;
  CURLUcode code = curl_url_get(handle.get(), CURLUPART_PASSWORD, &raw, 0);
  std::unique_ptr<char, CurlStringDeleter> password(raw);
  return code == CURLUE_OK && raw != nullptr ? std::string(raw) : std::string();
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A password that shows at most where the text holds it for another reason
// too; one that the text holds once must not show at all, but where the
// shown text takes parts of a base (a relative reference takes its scheme,
// "http" say), as often as the base holds it.
void CheckHidden(const std::string& text, const std::string& password, const std::string& shown,
                 std::string_view base = {}) {
  if (password.size() < 3 || password.find('*') != std::string::npos) return;
  if (Count(text, password) != 1) return;
  Check(Count(shown, password) <= Count(base, password), "a password the library reads shows",
        shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  anmelden::fuzz::CheckQuoted(text, anmelden::Quote(text));
  if (text.find('\0') != std::string::npos) return 0;

  anmelden::Result<anmelden::Url> url = anmelden::Url::Parse(text);
  std::string shown = url ? url->display() : anmelden::HideUserInfo(text);
  CheckHidden(text, LibraryPassword(text, nullptr), shown);
  if (url) {
    Check(url->text() == text, "the parsed text differs from the input", url->text());
    // http and https URLs go to the library without user information.
    const std::string& library = url->for_library();
    std::size_t at = library.find('@');
    Check(url->hostname().empty() || at == std::string::npos ||
              at > library.find('/', url->scheme().size() + 3),
          "user information in the library's URL", library);
  }

  // The base's own password goes to every relative reference; it is not one
  // the reference brings.
  static constexpr const char* kBase = "http://kunde:Basis@reg.example/dir/adduser.php?q=1";
  anmelden::Result<anmelden::Url> base = anmelden::Url::Parse(kBase);
  Check(base.ok(), "the base does not parse");
  anmelden::Result<anmelden::Url> next = base->Resolve(text);
  std::string password = LibraryPassword(text, kBase);
  if (password == "Basis") return 0;
  CheckHidden(text, password, next ? next->written_display() : anmelden::HideUserInfo(text), kBase);
  if (next) CheckHidden(text, password, next->display(), kBase);
  return 0;
}
