#include "registration/form.h"

#include <gtest/gtest.h>

namespace anmelden {
namespace {

TEST(FormTest, EscapesEachByteByTheFormRules) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  } cases[] = {
      {"Müller & Söhne", "M%C3%BCller+%26+S%C3%B6hne"},
      {"1.1.1990", "1.1.1990"},
      {"a*b", "a%2Ab"},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"$&+,/:;=?@!'()*", "%24%26%2B%2C%2F%3A%3B%3D%3F%40%21%27%28%29%2A"},
      {"  ", "++"},
      {"\xEF\xBF\xBD", "%EF%BF%BD"},
      {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendFormEscaped(c.text, out);
    EXPECT_EQ(out, c.escaped) << c.text;
  }
}

TEST(FormTest, SortsKeysAndLeavesOutEmptyFields) {
  Kunde all{"Vor", "Nach", "Str", "PLZ", "Ort", "Tel", "Geb", "Sex"};
  std::string body;
  EncodeForm(all, body);
  EXPECT_EQ(body,
            "kugebdat=Geb&kuname=Nach&kuort=Ort&kuplz=PLZ&kusex=Sex&kustras=Str&kutel=Tel&"
            "kuvorna=Vor");

  Kunde two;
  two.Vorname = "Anna";
  two.Tel = "+49 1";
  EncodeForm(two, body);
  EXPECT_EQ(body, "kutel=%2B49+1&kuvorna=Anna");

  Kunde blank;
  blank.Ort = " ";
  EncodeForm(blank, body);
  EXPECT_EQ(body, "kuort=+");

  EncodeForm(Kunde{}, body);
  EXPECT_EQ(body, "");
}

}  // namespace
}  // namespace anmelden
