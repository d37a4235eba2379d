#include "quote.h"

#include "escape.h"
#include "utf8.h"

namespace anmelden {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` where it
// prints, or 0: C1 controls and the byte-order mark do not.
std::size_t PrintableSequenceLength(std::string_view text) {
  char padded[4] = {};
  text.copy(padded, sizeof padded);
  auto length = static_cast<std::size_t>(Utf8SequenceLength(padded));
  if (length == 0 || length > text.size()) return 0;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(padded[at]); };
  if (byte(0) == 0xC2 && byte(1) < 0xA0) return 0;
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return 0;
  return length;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      std::size_t length = PrintableSequenceLength(text.substr(i));
      if (length > 0) {
        out.append(text, i, length);
        i += length;
        continue;
      }
    }
    if (byte == '"') {
      out += "\\\"";
    } else if (byte >= 0x80) {
      AppendHexEscape("\\x", byte, out);
    } else if (!AppendControlEscape(byte, out)) {
      out.push_back(static_cast<char>(byte));
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

}  // namespace anmelden
