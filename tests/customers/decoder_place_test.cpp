// Where DecodeConfig's failure stands: line, column and customer as the
// original file has them, after texts before it were decoded in place.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "customers/decoder.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

struct Decoded {
  bool ok;
  FailurePlace place;
};

Decoded Decode(std::string_view document) {
  auto buffer = std::make_unique<char[]>(document.size() + kFilePadding);
  std::memcpy(buffer.get(), document.data(), document.size());
  FailurePlace place;
  Result<Config> config = DecodeConfig(std::move(buffer), document.size(), place);
  return {config.ok(), place};
}

TEST(DecoderPlaceTest, SaysWhereTheFailureStands) {
  struct Case {
    std::string document;
    std::size_t line;
    std::size_t column;
    std::size_t customer;
  } cases[] = {
      // A syntax error: the byte it names.
      {"{\"kunden\": [\n  {\"ort\": \"a\"},\n  {\"ort\": \"b\" \"plz\": \"1\"}\n]}", 3, 15, 2},
      // A type error: the first byte of the value, here before a syntax error
      // would be found.
      {"{\"kunden\": [\n  {\"ort\": \"a\"},\n  {\"plz\": 12345}\n]}", 3, 11, 2},
      // The first type error in document order, with escapes decoded in place
      // after it on the same line.
      {R"({"kunden":[{"plz":1,"ort":"\u00fc\u00fc\n\n"},{"tel":2}]})", 1, 19, 1},
      // Escapes decoded in place before it on its line, a \n among them; the
      // key decoded in place too.
      {R"({"kunden":[{"ort":"\u00fc\n\u00e9\"","\u006frt":"\ud83d\udc15\\"},{"plz":7}]})", 1, 74,
       2},
      // Malformed bytes and escapes decoded in place, their text no longer.
      {"{\"kunden\":[{\"ort\":\"\xFF\\n\\n\\n\",\"tel\":true}]}", 1, 35, 1},
      // CRLF line ends.
      {"{\r\n\"kunden\": [\r\n{\"ort\": \"\\u00e4\"},\r\n{\"ort\": [1]}\r\n]}", 4, 9, 2},
      // Right after a customer, with no comma: that customer.
      {"{\"kunden\":[{},\n{} {}]}", 2, 4, 2},
      // At the place of a customer that is missing.
      {"{\"kunden\":[{},]}", 1, 15, 2},
      // Outside the list: no customer.
      {"{\"kunden\": 5}", 1, 12, 0},
      {"{\"kunden\":[{\"ort\":\"\\u00fc\"}],\n\"x\": tru}", 2, 9, 0},
      {"[]", 1, 1, 0},
      // A later list counts its own customers.
      {R"({"kunden":[{},{}],"kunden":[{"plz":{}}]})", 1, 36, 1},
      // The end of input: just past the last byte.
      {"{\"kunden\":[{\"ort\":\"\\u00fc\"", 1, 27, 1},
      {"{\"kunden\":[{}]\n", 2, 1, 0},
  };
  for (const Case& c : cases) {
    Decoded decoded = Decode(c.document);
    ASSERT_FALSE(decoded.ok) << c.document;
    EXPECT_EQ(decoded.place.position.line, c.line) << c.document;
    EXPECT_EQ(decoded.place.position.column, c.column) << c.document;
    EXPECT_EQ(decoded.place.customer, c.customer) << c.document;
  }
}

// Lists of many customers whose texts are decoded in place, some lines
// holding several of them, with a stray byte at the end: the position must
// be the one counted on the original bytes.
TEST(DecoderPlaceTest, CountsOnTheFileAsItWasBeforeDecoding) {
  const std::string_view texts[] = {
      "plain",        "\\u00fc",        "\\n",        "a\\nb\\n",
      "\xC3\xA4\\\"", "\\ud83d\\udc15", "\xFF\\n\\n", "\xE2\x82\xAC\\u20ac",
      "\\\\\\/",
  };
  const std::string_view breaks[] = {"", " ", "\n", "\r\n", "\n\n  "};
  std::mt19937 random(21);
  for (int round = 0; round < 200; ++round) {
    std::string document = "{\"kunden\":[";
    int customers = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < customers; ++i) {
      if (i > 0) document += ",";
      document += breaks[random() % std::size(breaks)];
      document += "{\"ort\":\"";
      document += texts[random() % std::size(texts)];
      document += "\",";
      document += breaks[random() % std::size(breaks)];
      document += "\"\\u0074el\":\"";
      document += texts[random() % std::size(texts)];
      document += "\"}";
    }
    document += breaks[random() % std::size(breaks)];
    document += "]}";
    document += breaks[random() % std::size(breaks)];
    std::size_t at = document.size();
    document += "x";

    Decoded decoded = Decode(document);
    ASSERT_FALSE(decoded.ok) << document;
    TextPosition expected = PositionIn(document.data(), document.data() + at);
    EXPECT_EQ(decoded.place.position.line, expected.line) << document;
    EXPECT_EQ(decoded.place.position.column, expected.column) << document;
    EXPECT_EQ(decoded.place.customer, 0u) << document;
  }
}

}  // namespace
}  // namespace anmelden
