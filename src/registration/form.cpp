/*
 * Builds the body of a registration POST from a customer. The table of bytes that need no escape
 * and the order of the keys are both worked out at compile time. A call then walks the sorted
 * fields and escapes each non-empty value straight into the caller's string.
 */
#include "registration/form.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "ascii.h"
#include "customers/kunde_fields.h"
#include "escape.h"

namespace anmelden {
namespace {

constexpr std::array<bool, 256> MakeUnreserved() {
  std::array<bool, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = IsUnreserved(static_cast<char>(byte));
  }
  return table;
}

constexpr std::array<bool, 256> kUnreserved = MakeUnreserved();

// The customer's fields in the order their pairs go out: by form key, in
// ascending byte order.
constexpr auto kFieldsByFormKey = [] {
  std::array<KundeField, kKundeFields.size()> fields = kKundeFields;
  std::sort(fields.begin(), fields.end(),
            [](const KundeField& a, const KundeField& b) { return a.form_key < b.form_key; });
  return fields;
}();

// Sorting puts equal keys side by side, so a strict comparison of neighbours is enough to find a
// duplicate, which then stops the build.
static_assert(
    [] {
      for (std::size_t i = 1; i < kFieldsByFormKey.size(); ++i) {
        if (!(kFieldsByFormKey[i - 1].form_key < kFieldsByFormKey[i].form_key)) return false;
      }
      return true;
    }(),
    "no two fields share a form key");

}  // namespace

// Stretches that need no escape are copied whole; run_start marks the first byte not yet written.
// For "a b&c", "a" goes out before the plus, "b" before %26, and "c" after the loop.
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
  for (const KundeField& field : kFieldsByFormKey) {
    std::string_view value = kunde.*field.member;
    if (value.empty()) continue;
    // Asking the body rather than the loop position keeps skipped leading fields from leaving a
    // stray & at the front.
    if (!body.empty()) body.push_back('&');
    body.append(field.form_key);
    body.push_back('=');
    AppendFormEscaped(value, body);
  }
}

}  // namespace anmelden
