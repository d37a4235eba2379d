/*
 * Feeds whole JSON documents to DecodeConfig and compares what comes back: the customers of a
 * document that decodes, or the exact failure text of one that does not. Each document travels the
 * same path, from a string into a padded heap buffer that the decoder takes over, then out as a
 * Result<Config>. Two table-driven tests hold the accepted and the rejected documents, so a new
 * rule usually means a new row. Two further tests look at where the decoded texts lie in memory
 * and at a list long enough to make its container grow. The texts of a Kunde can point into
 * storage held by the Config, so the tests keep the Config in a local variable while they read
 * them.
 */
#include "customers/decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "customers/kunde_fields.h"
#include "platform/platform.h"

namespace anmelden {
namespace {

// A buffer as ReadWholeFile hands it over: the bytes, then zero padding.
Result<Config> Decode(std::string_view document) {
  // make_unique<char[]> value-initialises the array, so the kFilePadding bytes past the document
  // are already zero, and memcpy only has to fill the front.
  auto buffer = std::make_unique<char[]>(document.size() + kFilePadding);
  std::memcpy(buffer.get(), document.data(), document.size());
  // DecodeConfig needs somewhere to put the place of a failure. It is dropped here, because these
  // tests compare only values and failure texts.
  FailurePlace place;
  // The length passed on leaves the padding out, so a NUL that belongs to the document, as in the
  // three-byte "{}\0" below, can be told from the zeros behind it.
  return DecodeConfig(std::move(buffer), document.size(), place);
}

// A customer's fields in declared order: Vorname, Nachname, Strasse, PLZ,
// Ort, Tel, Gebdat, Geschlecht.
using Fields = std::array<std::string, kKundeFields.size()>;

// Copies each customer into strings of its own, so that two lists compare by content with ==, and
// a failed comparison does not depend on the decoder's buffer.
std::vector<Fields> FieldsOf(const Config& config) {
  std::vector<Fields> list;
  for (const Kunde& k : config.Kunden) {
    // The order here must match the indices that Ort and Vorname use below. The braces accept
    // fewer entries than the array has, so a field added to kKundeFields but not here would stay
    // empty and go unchecked.
    list.push_back({std::string(k.Vorname), std::string(k.Nachname), std::string(k.Strasse),
                    std::string(k.PLZ), std::string(k.Ort), std::string(k.Tel),
                    std::string(k.Gebdat), std::string(k.Geschlecht)});
  }
  return list;
}

// A customer with nothing but this one text. The other seven entries are empty strings, so
// comparing against it also proves that the decoder put nothing into another field.
Fields Ort(std::string ort) {
  Fields fields;
  // Index 4 is the fifth field in declared order, after Vorname, Nachname, Strasse and PLZ.
  fields[4] = std::move(ort);
  return fields;
}

Fields Vorname(std::string vorname) {
  Fields fields;
  fields[0] = std::move(vorname);
  return fields;
}

// U+FFFD in UTF-8. Its three bytes matter to the decoder: one malformed input byte turns into
// three, so a text can outgrow the space it had in the document.
const std::string kFffd = "\xEF\xBF\xBD";

// Each row pairs a document that must decode with the complete list of customers expected from it.
// A null in the list counts as a customer with empty fields, while a null or missing "kunden"
// gives no customers at all.
TEST(DecoderTest, DecodesByTheRules) {
  struct Case {
    std::string document;
    std::vector<Fields> expected;
  } cases[] = {
      {"{}", {}},
      {"null", {}},
      {" \r\n\t{ } \n", {}},
      {R"({"kunden":[]})", {}},
      {R"({"kunden":null})", {}},
      {R"({"kunden":[null,{"vorname":"Max"}]})", {Fields{}, Vorname("Max")}},
      {R"({"kunden":[{"vorname":"a","nachname":"b","strasse":"c","plz":"01067","ort":"e",)"
       R"("tel":"f","gebdat":"g","geschlecht":"h"}]})",
       {Fields{"a", "b", "c", "01067", "e", "f", "g", "h"}}},
      // Keys: ASCII case does not matter, the Kelvin sign stands for k and the
      // long s for s (raw or escaped), but not the other way round.
      {R"({"KUNDEN":[{"Vorname":"x","GebDat":"y","PLZ":"z"}]})",
       {Fields{"x", "", "", "z", "", "", "y", ""}}},
      {R"({"\u212Aunden":[{"\u017Ftra\u017F\u017Fe":"s","GE\u017FCHLECHT":"m"}]})",
       {Fields{"", "", "s", "", "", "", "", "m"}}},
      {"{\"\xE2\x84\xAAUNDEN\":[{\"\xC5\xBFtrasse\":\"s\"}]}", {Fields{"", "", "s"}}},
      {R"({"\u017Funden":[{"ort":"x"}]})", {}},
      {R"({"kunden":[{"\u212Atrasse":"x","vor name":"y","vorname_":"z","ort ":"w"}]})", {Fields{}}},
      // Near misses: longer keys, a non-letter where a letter should be,
      // keys around 16 bytes, an escaped NUL after a field key.
      {R"({"kunden":[{"geschlechts":"a","0RT":"b","pl":"c","gebdatgebdatgebd":"d",)"
       R"("nachnamenachnamen":"e","plz\u0000":"f","PLZ":"g"}]})",
       {Fields{"", "", "", "g"}}},
      {R"({"kunde\u006e":[{"\u006Frt":"x"}]})", {Ort("x")}},
      {"{\"kunden\xFF\":[{}]}", {}},
      // Duplicates: a later string wins, a later null keeps the text.
      {R"({"kunden":[{"ort":"a","ORT":"b"}]})", {Ort("b")}},
      {R"({"kunden":[{"ort":"a","ort":null}]})", {Ort("a")}},
      {R"({"kunden":[{"ort":null,"ort":"a"}]})", {Ort("a")}},
      // A later "kunden" replaces the earlier list wholly.
      {R"({"kunden":[{"ort":"a","plz":"1"},{}],"Kunden":[{"ort":"b"}]})", {Ort("b")}},
      {R"({"kunden":[{"ort":"a"}],"kunden":null})", {}},
      {R"({"kunden":[{"ort":"a"}],"kunden":[]})", {}},
      // Keys that select nothing are skipped whatever they hold.
      {R"({"x":{"kunden":[{"ort":"no"}],"a":[1,-2.5e+3,0,true,false,null,"\u0041",{}]},)"
       R"("kunden":[{"foo":[{"ort":"no"}],"ort":"yes","alter":42,"bar":{"x":[[]]}}],"y":[]})",
       {Ort("yes")}},
      {" {\n  \"kunden\" : [\n\t{ \"ort\" : \"a\" } ,\r\n null ]\n} ", {Ort("a"), Fields{}}},
      // Escapes and surrogates.
      {R"({"kunden":[{"ort":"a\"b\\c\/d\b\f\n\r\te"}]})", {Ort("a\"b\\c/d\b\f\n\r\te")}},
      {R"({"kunden":[{"ort":"M\u00fcller \u00FC \u20ac"}]})", {Ort("Müller ü €")}},
      {R"({"kunden":[{"ort":"a\u0000b"}]})", {Ort(std::string("a\0b", 3))}},
      {R"({"kunden":[{"ort":"\ud83d\ude00"}]})", {Ort("\xF0\x9F\x98\x80")}},
      {R"({"kunden":[{"ort":"\ud83dx"}]})", {Ort(kFffd + "x")}},
      {R"({"kunden":[{"ort":"\ud83d"}]})", {Ort(kFffd)}},
      {R"({"kunden":[{"ort":"\ud83d\u0041"}]})", {Ort(kFffd + "A")}},
      {R"({"kunden":[{"ort":"\ud83d\ud83d\ude00"}]})", {Ort(kFffd + "\xF0\x9F\x98\x80")}},
      {R"({"kunden":[{"ort":"\ude00\ud83d"}]})", {Ort(kFffd + kFffd)}},
      {R"({"kunden":[{"ort":"\ud83d\n"}]})", {Ort(kFffd + "\n")}},
      // Bytes that are not well-formed UTF-8 become U+FFFD, one per byte.
      {"{\"kunden\":[{\"ort\":\"M\xFCller\"}]}", {Ort("M" + kFffd + "ller")}},
      {"{\"kunden\":[{\"ort\":\"\xE2\x82"
       "A\"}]}",
       {Ort(kFffd + kFffd + "A")}},
      {"{\"kunden\":[{\"ort\":\"\xE2\x82\"}]}", {Ort(kFffd + kFffd)}},
      {"{\"kunden\":[{\"ort\":\"\xC0\xAF\"}]}", {Ort(kFffd + kFffd)}},
      {"{\"kunden\":[{\"ort\":\"\xED\xA0\x80\"}]}", {Ort(kFffd + kFffd + kFffd)}},
      {"{\"kunden\":[{\"ort\":\"\xF4\x90\x80\x80\"}]}", {Ort(kFffd + kFffd + kFffd + kFffd)}},
      {"{\"kunden\":[{\"ort\":\"\x80\xBF\xF8\"}]}", {Ort(kFffd + kFffd + kFffd)}},
      {"{\"kunden\":[{\"ort\":\"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\"}]}",
       {Ort("\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD")}},
      // Growing text next to shrinking escapes, and longer than the source.
      {"{\"kunden\":[{\"ort\":\"\\u00fc\\n\xFC\",\"tel\":\"\xFC\\n\xFC\xFC\"}]}",
       {Fields{"", "", "", "", "ü\n" + kFffd, kFffd + "\n" + kFffd + kFffd}}},
      {"{\"kunden\":[{\"ort\":\"" + std::string(40, '\xFC') + "\"}]}", {Ort([] {
         // Forty bytes of 0xFC become 40 * 3 = 120 bytes of text, more than the 63 bytes of the
         // whole document, so this text cannot be decoded within the document's own bytes.
         std::string text;
         for (int i = 0; i < 40; ++i) text += kFffd;
         return text;
       }())}},
      // Texts that cross the 16-byte blocks of the scanner.
      {R"({"kunden":[{"ort":")" + std::string(37, 'a') + "\\t" + std::string(20, 'b') + R"("}]})",
       {Ort(std::string(37, 'a') + "\t" + std::string(20, 'b'))}},
  };
  for (const Case& c : cases) {
    Result<Config> config = Decode(c.document);
    // Has to be an ASSERT: *config is only allowed where ok(), and std::get would throw otherwise.
    // The reverse holds for failure(), which is reached only when the assertion fails, because
    // gtest evaluates the streamed message only then.
    ASSERT_TRUE(config.ok()) << c.document << ": " << config.failure();
    EXPECT_EQ(FieldsOf(*config), c.expected) << c.document;
  }
}

// Checks the wording character for character. A syntax error anywhere outranks a type error before
// it, so the decoder may not report a wrong type until it has read to the end: "[1,2" is told as
// cut short, not as an array in place of a Config.
TEST(DecoderTest, ReportsSyntaxAndTypeErrors) {
  struct Case {
    // In 01067 the number is complete after the 0, so the 1 is the stray character, and the
    // message depends on what surrounds it. A stray byte of 0x80 or above is shown as the code
    // point of the same value, which is why a byte order mark, EF BB BF, is reported as 'ï'. For
    // the depth limit the enclosing levels count too: an object, the list and a customer make 3,
    // so 9998 more brackets reach 10001 and fail, while 9997 reach 10000 and pass.
    std::string document;
    std::string error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {" \t\r\n ", "unexpected end of JSON input"},
      {"\xEF\xBB\xBF{}", "invalid character 'ï' looking for beginning of value"},
      {"{} {}", "invalid character '{' after top-level value"},
      {"{}x", "invalid character 'x' after top-level value"},
      {std::string("{}\0", 3), "invalid character '\\x00' after top-level value"},
      {"{\"kunden\":[{\"ort\":\"a\nb\"}]}", "invalid character '\\n' in string literal"},
      {"{\"kunden\":[{\"ort\":\"a\x01\"}]}", "invalid character '\\x01' in string literal"},
      {"{\"x\":\"\t\"}", "invalid character '\\t' in string literal"},
      {"{\"a\x1F\":1}", "invalid character '\\x1f' in string literal"},
      {R"({"kunden":[{"ort":"\x"}]})", "invalid character 'x' in string escape code"},
      {R"({"x":"\'"})", "invalid character '\\'' in string escape code"},
      {R"({"kunden":[{"ort":"\u12g4"}]})",
       "invalid character 'g' in \\u hexadecimal character escape"},
      {R"({"kunden":[{"plz":01067}]})", "invalid character '1' after object key:value pair"},
      {R"({"x":[01067]})", "invalid character '1' after array element"},
      {"01067", "invalid character '1' after top-level value"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {R"({"a":[1 2]})", "invalid character '2' after array element"},
      {R"({"a":"x"])", "invalid character ']' after object key:value pair"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {"{'a':1}", "invalid character '\\'' looking for beginning of object key string"},
      {R"({"kunden":[{"ort":"a",}]})",
       "invalid character '}' looking for beginning of object key string"},
      {R"({"a":[1,]})", "invalid character ']' looking for beginning of value"},
      {R"({"kunden":[,]})", "invalid character ',' looking for beginning of value"},
      {"[}", "invalid character '}' looking for beginning of value"},
      {R"({"a":+1})", "invalid character '+' looking for beginning of value"},
      {R"({"a":.5})", "invalid character '.' looking for beginning of value"},
      {"{\"a\":\\}", "invalid character '\\\\' looking for beginning of value"},
      {"/* list */ {}", "invalid character '/' looking for beginning of value"},
      {"{\"a\":\x7F}", "invalid character '\\x7f' looking for beginning of value"},
      {"{\"a\":\xFC}", "invalid character 'ü' looking for beginning of value"},
      {"{\"a\":\x85}", "invalid character '\\u0085' looking for beginning of value"},
      {"{\"a\":\xAD}", "invalid character '\\u00ad' looking for beginning of value"},
      {"{\"a\":\xA0}", "invalid character '\xC2\xA0' looking for beginning of value"},
      {R"({"a":-x})", "invalid character 'x' in numeric literal"},
      {R"({"a":1.x})", "invalid character 'x' after decimal point in numeric literal"},
      {R"({"a":1ex})", "invalid character 'x' in exponent of numeric literal"},
      {R"({"a":tRue})", "invalid character 'R' in literal true (expecting 'r')"},
      {R"({"a":trUe})", "invalid character 'U' in literal true (expecting 'u')"},
      {R"({"a":fals})", "invalid character '}' in literal false (expecting 'e')"},
      {R"({"kunden":[nil]})", "invalid character 'i' in literal null (expecting 'u')"},
      {R"({"kunden":[{"ort":nulL}]})", "invalid character 'L' in literal null (expecting 'l')"},
      {R"({"kunden":[{"plz":"1"}]}{})", "invalid character '{' after top-level value"},
      // Cut short: where a blank could follow, the end is named; elsewhere
      // the text reads as if a blank had followed.
      {"{", "unexpected end of JSON input"},
      {R"({"kunden":[)", "unexpected end of JSON input"},
      {R"({"kunden":[{"ort":"abc)", "unexpected end of JSON input"},
      {R"({"kunden":[{"ort")", "unexpected end of JSON input"},
      {R"({"a":1)", "unexpected end of JSON input"},
      {R"({"a":[1)", "unexpected end of JSON input"},
      {R"({"kunden":[{"ort":"a\)", "invalid character ' ' in string escape code"},
      {R"({"a":"\u12)", "invalid character ' ' in \\u hexadecimal character escape"},
      {"tru", "invalid character ' ' in literal true (expecting 'e')"},
      {R"({"a":-)", "invalid character ' ' in numeric literal"},
      {R"({"a":1.)", "invalid character ' ' after decimal point in numeric literal"},
      {R"({"a":1e+)", "invalid character ' ' in exponent of numeric literal"},
      // Nesting: 10000 deep is fine, 10001 is not, wherever it is counted.
      {std::string(10001, '['), "invalid character '[' exceeded max depth"},
      {"{\"x\":" + std::string(10000, '[') + std::string(10000, ']') + "}",
       "invalid character '[' exceeded max depth"},
      {R"({"kunden":[{"x":)" + std::string(9998, '[') + std::string(9998, ']') + "}]}",
       "invalid character '[' exceeded max depth"},
      // Type errors, with the path of canonical keys.
      {"[]", "json: cannot unmarshal array into value of type Config"},
      {R"("x")", "json: cannot unmarshal string into value of type Config"},
      {"-1", "json: cannot unmarshal number into value of type Config"},
      {"true", "json: cannot unmarshal bool into value of type Config"},
      {std::string(10000, '[') + std::string(10000, ']'),
       "json: cannot unmarshal array into value of type Config"},
      {R"({"kunden":{}})", "json: cannot unmarshal object into field kunden of type []Kunde"},
      {R"({"KUNDEN":{"Vorname":"x"}})",
       "json: cannot unmarshal object into field kunden of type []Kunde"},
      {R"({"kunden":"x"})", "json: cannot unmarshal string into field kunden of type []Kunde"},
      {R"({"kunden":0})", "json: cannot unmarshal number into field kunden of type []Kunde"},
      {R"({"kunden":[[]]})", "json: cannot unmarshal array into field kunden of type Kunde"},
      {R"({"kunden":[false]})", "json: cannot unmarshal bool into field kunden of type Kunde"},
      {R"({"kunden":[{"plz":1067}]})",
       "json: cannot unmarshal number into field kunden.plz of type string"},
      {R"({"kunden":[{"PLZ":[]}]})",
       "json: cannot unmarshal array into field kunden.plz of type string"},
      {R"({"kunden":[{"Geschlecht":{"a":1}}]})",
       "json: cannot unmarshal object into field kunden.geschlecht of type string"},
      {R"({"kunden":[{"tel":true}]})",
       "json: cannot unmarshal bool into field kunden.tel of type string"},
      {R"({"kunden":[{"x":)" + std::string(9997, '[') + std::string(9997, ']') + R"(,"ort":1}]})",
       "json: cannot unmarshal number into field kunden.ort of type string"},
      // The first type error in document order is told; any syntax error wins.
      {R"({"kunden":[{"plz":1,"ort":true},5]})",
       "json: cannot unmarshal number into field kunden.plz of type string"},
      {R"({"kunden":[5,{"plz":1}]})",
       "json: cannot unmarshal number into field kunden of type Kunde"},
      {R"({"kunden":[{"ort":"a","tel":2}],"kunden":[]})",
       "json: cannot unmarshal number into field kunden.tel of type string"},
      {R"({"kunden":[{"plz":1}],})",
       "invalid character '}' looking for beginning of object key string"},
      {R"([1,2)", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    Result<Config> config = Decode(c.document);
    // The nested documents run to some 20000 characters, so only the first 80 go into the message.
    ASSERT_FALSE(config.ok()) << c.document.substr(0, 80);
    EXPECT_EQ(config.failure(), c.error) << c.document.substr(0, 80);
  }
}

// Covers a text that needs no decoding and one that does. The raw literal holds a\nb as four
// bytes, which shrink to three and therefore fit where they stood.
TEST(DecoderTest, KeepsTextsInTheFileBuffer) {
  Result<Config> config = Decode(R"({"kunden":[{"ort":"Dresden","tel":"a\nb"}]})");
  ASSERT_TRUE(config.ok()) << config.failure();
  // Asked of the finished Config rather than remembered from before the call, since Decode moves
  // the buffer away and keeps no pointer to it.
  const char* file = config->storage.file_data();
  const char* file_end = file + config->storage.file_size();
  const Kunde& kunde = config->Kunden.at(0);
  for (std::string_view text : {kunde.Ort, kunde.Tel}) {
    EXPECT_GE(text.data(), file);
    // Less-or-equal, because the end of a text is one past its last byte and may coincide with the
    // end of the file.
    EXPECT_LE(text.data() + text.size(), file_end);
  }
  // The bounds say nothing about the content, so the text that was rewritten in place is compared
  // as well.
  EXPECT_EQ(kunde.Tel, "a\nb");
}

TEST(DecoderTest, DecodesLongListsInOrder) {
  // Enough records to pass the vector's first estimate and its corrections:
  // short records first, then long ones.
  std::string document = R"({"kunden":[)";
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) document += ',';
    // Records 0 to 999 have an empty "ort", later ones 200 bytes of it. Record 0 takes 24 bytes
    // and record 1000 takes 227, so a count guessed from the size of the early records is far off
    // for the rest.
    std::string padding(i < 1000 ? 0 : 200, 'x');
    document += R"({"vorname":")" + std::to_string(i) + R"(","ort":")" + padding + R"("})";
  }
  document += "]}";
  Result<Config> config = Decode(document);
  ASSERT_TRUE(config.ok()) << config.failure();
  // Must stop the test when the count is wrong, since the loop below indexes without a bounds
  // check.
  ASSERT_EQ(config->Kunden.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    // Each Vorname is the record's own index, so a lost, repeated or swapped record shows up at
    // the first place where it matters. The ASSERT ends the test there instead of printing up to
    // 5000 mismatches.
    ASSERT_EQ(config->Kunden[static_cast<std::size_t>(i)].Vorname, std::to_string(i));
  }
  // The last record, 4999, is one of the long ones, so its text must have come through the growth
  // of the list at full length.
  EXPECT_EQ(config->Kunden.back().Ort.size(), 200u);
}

}  // namespace
}  // namespace anmelden
