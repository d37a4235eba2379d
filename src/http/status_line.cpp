#include "http/status_line.h"

#include "ascii.h"

namespace anmelden {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The three digits after the version and its blanks, as a number.
std::optional<int> WrittenCode(std::string_view line) {
  if (line.size() < 5 || !EqualsIgnoringCase(line.substr(0, 5), "HTTP/")) return std::nullopt;
  std::size_t start = 5;
  while (start < line.size() && !IsBlank(line[start])) ++start;
  std::size_t blanks_end = start;
  while (blanks_end < line.size() && IsBlank(line[blanks_end])) ++blanks_end;
  if (blanks_end == start || line.size() < blanks_end + 3) return std::nullopt;
  int code = 0;
  for (char c : line.substr(blanks_end, 3)) {
    if (!IsDigit(c)) return std::nullopt;
    code = code * 10 + (c - '0');
  }
  if (line.size() > blanks_end + 3 && !IsBlank(line[blanks_end + 3])) return std::nullopt;
  return code;
}

// Whether libcurl 7.88 reads `line` by its fallback for old servers, as 200
// whatever it holds: its strict reading wants "HTTP/" in upper case, then
// (after any white space) a digit.
bool Libcurl7ReadsAs200(std::string_view line) {
  if (!line.starts_with("HTTP/")) return true;
  std::string_view rest = line.substr(5);
  while (!rest.empty() && (IsBlank(rest.front()) || rest.front() == '\v' || rest.front() == '\f')) {
    rest.remove_prefix(1);
  }
  return rest.empty() || !IsDigit(rest.front());
}

// Whether libcurl 8 reads `line` by its fallback, as 200: its strict reading
// wants "HTTP/" in upper case; after "HTTP/1" it wants ".0" or ".1", one
// blank and three digits or refuses the line, and after "HTTP/2" or "HTTP/3"
// one blank, three digits and a blank (the line's end is none) or falls
// back. Any other version it refuses.
bool Libcurl8ReadsAs200(std::string_view line) {
  if (!line.starts_with("HTTP/")) return true;
  std::string_view rest = line.substr(5);
  if (rest.empty() || (rest[0] != '2' && rest[0] != '3')) return false;
  const bool strict = rest.size() >= 6 && IsBlank(rest[1]) && IsDigit(rest[2]) &&
                      IsDigit(rest[3]) && IsDigit(rest[4]) && IsBlank(rest[5]);
  return !strict;
}

bool LibraryReadsAs200(std::string_view line, LibcurlGeneration library) {
  return library == LibcurlGeneration::k7 ? Libcurl7ReadsAs200(line) : Libcurl8ReadsAs200(line);
}

// Codes whose answers the library frames otherwise than a 200's.
bool FramedOtherwiseThan200(int code) {
  return (code >= 100 && code <= 199) || code == 204 || code == 304;
}

}  // namespace

std::optional<int> StatusCodeOf(std::string_view line, long library_status,
                                LibcurlGeneration library) {
  std::optional<int> code = WrittenCode(line);
  if (!code) return std::nullopt;
  if (*code == library_status) return code;
  if (library_status == 200 && LibraryReadsAs200(line, library) && !FramedOtherwiseThan200(*code)) {
    return code;
  }
  return std::nullopt;
}

}  // namespace anmelden
