// Fuzzes the customer list decoder. Beyond not crashing or hanging, every
// decoded text must be well-formed UTF-8 and make a valid registration form,
// a valid object document cut short must be a syntax error, and an error
// text must show only characters that print.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "customers/decoder.h"
#include "fuzz_checks.h"
#include "platform/platform.h"
#include "registration/form.h"

namespace anmelden::fuzz {
namespace {

// A buffer as the file reader hands it over: exactly the bytes, then the
// zero padding, so that AddressSanitizer catches any read beyond it.
Result<Config> Decode(const std::uint8_t* data, std::size_t size) {
  auto buffer = std::make_unique<char[]>(size + kFilePadding);
  if (size > 0) std::memcpy(buffer.get(), data, size);
  FailurePlace place;
  return DecodeConfig(std::move(buffer), size, place);
}

bool IsJsonSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The index of the closing brace when the input, trimmed of white space,
// begins with '{' and ends with '}'; else npos.
std::size_t ClosingBrace(const std::uint8_t* data, std::size_t size) {
  std::size_t begin = 0;
  while (begin < size && IsJsonSpace(data[begin])) ++begin;
  std::size_t end = size;
  while (end > begin && IsJsonSpace(data[end - 1])) --end;
  if (end - begin < 2 || data[begin] != '{' || data[end - 1] != '}') return std::string::npos;
  return end - 1;
}

void CheckCutShort(const std::uint8_t* data, std::size_t length) {
  Result<Config> config = Decode(data, length);
  Check(!config.ok(), "a document cut short decoded without error");
  std::string_view error = config.failure();
  Check(!error.starts_with("json: cannot unmarshal"), "a document cut short gave a type error",
        error);
}

// Every cut of a short document, and for a long one some spread over it and
// the last few, where a missed end of input is likeliest.
void CheckCutsAreSyntaxErrors(const std::uint8_t* data, std::size_t closing_brace) {
  constexpr std::size_t kEveryCutUpTo = 64;
  constexpr std::size_t kSpreadCuts = 8;
  constexpr std::size_t kLastCuts = 4;
  if (closing_brace <= kEveryCutUpTo) {
    for (std::size_t length = 0; length < closing_brace; ++length) CheckCutShort(data, length);
    return;
  }
  for (std::size_t n = 0; n < kSpreadCuts; ++n) {
    CheckCutShort(data, closing_brace * n / kSpreadCuts);
  }
  for (std::size_t back = 1; back <= kLastCuts; ++back) CheckCutShort(data, closing_brace - back);
}

void CheckKunde(const Kunde& kunde, std::string& body) {
  for (const FormKey& form_key : kFormKeys) {
    Check(IsValidUtf8(kunde.*form_key.field), "a decoded text is not well-formed UTF-8",
          kunde.*form_key.field);
  }
  body = "left over from before";
  EncodeForm(kunde, body);
  CheckFormBody(body, kunde);
}

}  // namespace
}  // namespace anmelden::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace anmelden::fuzz;
  anmelden::Result<anmelden::Config> config = Decode(data, size);
  if (!config.ok()) {
    Check(!config.failure().empty(), "a failed decode has no error text");
    CheckAllPrint(config.failure());
    return 0;
  }
  std::string body;
  for (const anmelden::Kunde& kunde : config->Kunden) CheckKunde(kunde, body);
  std::size_t closing_brace = ClosingBrace(data, size);
  if (closing_brace != std::string::npos) CheckCutsAreSyntaxErrors(data, closing_brace);
  return 0;
}
