// The host-name conversion of the Windows build: the system's IDN calls, with
// the Punycode of labels that hold a sharp s or a final sigma done here, so
// that both builds name the same host.

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "internal/wide_text.h"
#include "platform/platform.h"
#include "platform/punycode.h"

namespace anmelden {
namespace {

// The characters that IDNA2008 keeps and the older rules map away (sharp s
// to "ss", final sigma to sigma).
bool IsDeviation(wchar_t c) { return c == 0x00DF || c == 0x03C2; }

// The two joiners, which IDNA2008 allows only after a virama and the older
// rules remove.
bool IsJoiner(wchar_t c) { return c == 0x200C || c == 0x200D; }

std::u32string CodePoints(std::wstring_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    points.push_back(c);
  }
  return points;
}

// One label in ASCII, empty where the system cannot convert it. The
// system's call follows the older rules on some versions, so a label with
// one of the deviation characters is mapped piece by piece around them and
// encoded here, as IDNA2008 without the transitional mappings wants it.
std::string LabelToAscii(std::wstring_view label) {
  wchar_t out[256];
  // Refused rather than sent to another host than the POSIX build would.
  if (std::any_of(label.begin(), label.end(), IsJoiner)) return {};
  if (std::none_of(label.begin(), label.end(), IsDeviation)) {
    int size = ::IdnToAscii(0, label.data(), static_cast<int>(label.size()), out, 256);
    if (size <= 0) return {};
    return std::string(out, out + size);
  }
  std::wstring mapped;
  std::size_t start = 0;
  while (start <= label.size()) {
    auto deviation = std::find_if(label.begin() + start, label.end(), IsDeviation);
    auto end = static_cast<std::size_t>(deviation - label.begin());
    if (end > start) {
      int size =
          ::IdnToNameprepUnicode(0, label.data() + start, static_cast<int>(end - start), out, 256);
      if (size <= 0) return {};
      mapped.append(out, static_cast<std::size_t>(size));
    }
    if (end == label.size()) break;
    mapped.push_back(label[end]);
    start = end + 1;
  }
  return "xn--" + Punycode(CodePoints(mapped));
}

}  // namespace

std::optional<std::string> AsciiHostName(std::string_view host) {
  std::wstring wide = Wide(host);
  if (wide.empty()) return std::nullopt;
  std::string ascii;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = wide.find_first_of(L".\u3002\uFF0E\uFF61", start);
    std::wstring_view label(wide.data() + start,
                            (end == std::wstring::npos ? wide.size() : end) - start);
    if (!label.empty()) {
      std::string converted = LabelToAscii(label);
      if (converted.empty()) return std::nullopt;
      ascii += converted;
    }
    if (end == std::wstring::npos) break;
    ascii.push_back('.');
    start = end + 1;
  }
  for (char& c : ascii) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ascii;
}

}  // namespace anmelden
