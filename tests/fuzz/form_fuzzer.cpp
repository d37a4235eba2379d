// Fuzzes the form encoding: escaping must use only the form alphabet and
// undo to the original bytes, and a customer's form must carry exactly its
// non-empty fields under their keys in ascending order.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "registration/form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace anmelden::fuzz;

  // The whole input as one text, appended after what the output held.
  std::string_view whole(reinterpret_cast<const char*>(data), size);
  const std::string_view kBefore = "before=";
  std::string escaped(kBefore);
  anmelden::AppendFormEscaped(whole, escaped);
  Check(escaped.starts_with(kBefore), "appending changed what the output held", escaped);
  Check(Unescape(std::string_view(escaped).substr(kBefore.size())) == whole,
        "escaping does not undo to the original bytes", escaped);

  // The input split into the eight fields; an empty one is left out of the form.
  FuzzedDataProvider provider(data, size);
  std::array<std::string, 8> texts;
  for (std::string& text : texts) text = provider.ConsumeRandomLengthString();
  anmelden::Kunde kunde{texts[0], texts[1], texts[2], texts[3],
                        texts[4], texts[5], texts[6], texts[7]};
  std::string body = "left over from before";
  anmelden::EncodeForm(kunde, body);
  CheckFormBody(body, kunde);
  return 0;
}
