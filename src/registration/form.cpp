#include "registration/form.h"

#include <array>

#include "escape.h"

namespace anmelden {
namespace {

constexpr std::array<bool, 256> MakeUnreserved() {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['-'] = table['_'] = table['.'] = table['~'] = true;
  return table;
}

constexpr std::array<bool, 256> kUnreserved = MakeUnreserved();

struct FormField {
  std::string_view key;
  std::string_view Kunde::*field;
};

// The form keys in ascending byte order, which is the order they go out in.
constexpr FormField kFieldsByKey[] = {
    {"kugebdat", &Kunde::Gebdat}, {"kuname", &Kunde::Nachname},  {"kuort", &Kunde::Ort},
    {"kuplz", &Kunde::PLZ},       {"kusex", &Kunde::Geschlecht}, {"kustras", &Kunde::Strasse},
    {"kutel", &Kunde::Tel},       {"kuvorna", &Kunde::Vorname},
};

}  // namespace

void AppendFormEscaped(std::string_view text, std::string& out) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (kUnreserved[byte]) continue;
    out.append(text, run_start, i - run_start);
    if (byte == ' ') {
      out.push_back('+');
    } else {
      AppendPercentEscape(byte, out);
    }
    run_start = i + 1;
  }
  out.append(text, run_start, text.size() - run_start);
}

void EncodeForm(const Kunde& kunde, std::string& body) {
  body.clear();
  for (const FormField& form_field : kFieldsByKey) {
    std::string_view value = kunde.*form_field.field;
    if (value.empty()) continue;
    if (!body.empty()) body.push_back('&');
    body.append(form_field.key);
    body.push_back('=');
    AppendFormEscaped(value, body);
  }
}

}  // namespace anmelden
