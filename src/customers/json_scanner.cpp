/*
 * Records a syntax error, its place held to the buffer's end, and returns null for callers to pass
 * up.
 */
#include "customers/json_scanner.h"

namespace anmelden {

char* JsonScanner::Fail(const char* at, const SyntaxPlace& place) {
  syntax_error_ = Failure{SyntaxErrorText(static_cast<unsigned char>(*at), at >= end_, place)};
  syntax_error_at_ = at < end_ ? at : end_;
  return nullptr;
}

char* JsonScanner::FailInLiteral(const char* p, std::string_view word) {
  // SkipLiteral matched the first letter and found a mismatch, so this stops inside the word:
  // "nulx" gives 3.
  std::size_t index = 1;
  while (p[index] == word[index]) ++index;
  syntax_error_ = Failure{
      LiteralErrorText(static_cast<unsigned char>(p[index]), p + index >= end_, word, index)};
  syntax_error_at_ = p + index < end_ ? p + index : end_;
  return nullptr;
}

}  // namespace anmelden
