/*
 * Judges whether a connection may carry another request: the reader runs header lines through
 * SaysKeepAlive and remembers the outcome for the latest header, while KeepsConnection weighs such
 * an outcome by the kind of hop.
 */
#include "http/connection_reuse.h"

#include "ascii.h"

namespace anmelden {

bool SaysKeepAlive(std::string_view line) {
  line = WithoutLineEnd(line);
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  if (!EqualsIgnoringCase(name, "Connection") && !EqualsIgnoringCase(name, "Proxy-Connection")) {
    return false;
  }
  std::string_view list = line.substr(colon + 1);
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (EqualsIgnoringCase(TrimBlanks(list.substr(0, comma)), "keep-alive")) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

void KeepAliveReader::OnHeaderLine(std::string_view line) {
  if (WithoutLineEnd(line).empty()) {
    in_header_ = false;
    return;
  }
  // The first line after an empty one is the next answer's status line.
  if (!in_header_) {
    // Clearing the flag here keeps an interim answer's keep-alive from counting for the final one.
    in_header_ = true;
    said_ = false;
    return;
  }
  if (SaysKeepAlive(line)) said_ = true;
}

bool KeepsConnection(Hop hop, FinalHeader header) {
  // Through an HTTP proxy, a header that broke off counts like one without keep-alive.
  if (hop != Hop::kHttpProxy) return true;
  return header == FinalHeader::kWithKeepAlive;
}

}  // namespace anmelden
