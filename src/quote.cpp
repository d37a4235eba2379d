/*
 * Walks the text once from the left, copying or escaping one ASCII byte, one whole UTF-8 sequence
 * or one malformed byte per step.
 */
#include "quote.h"

#include "escape.h"
#include "printable.h"
#include "utf8.h"

namespace anmelden {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
int SequenceLength(std::string_view text) {
  // Utf8SequenceLength is given no size, so the last bytes of a text are padded with zeros to
  // four.
  char padded[4] = {};
  text.copy(padded, sizeof padded);
  int length = Utf8SequenceLength(padded);
  return static_cast<std::size_t>(length) <= text.size() ? length : 0;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == '"') {
        out += "\\\"";
      } else if (!AppendControlEscape(byte, out)) {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    int length = SequenceLength(text.substr(i));
    if (length == 0) {
      // Only this byte is passed over: of C3 41, the C3 is escaped and the 41 is then read as a
      // plain A.
      AppendHexEscape("\\x", byte, out);
      ++i;
      continue;
    }
    std::uint32_t code_point = DecodeUtf8(text.data() + i, length);
    if (IsPrintable(code_point)) {
      out.append(text, i, static_cast<std::size_t>(length));
    } else {
      AppendCodePointEscape(code_point, out);
    }
    i += static_cast<std::size_t>(length);
  }
  out.push_back('"');
  return out;
}

}  // namespace anmelden
