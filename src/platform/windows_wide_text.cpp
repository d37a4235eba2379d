// The UTF-16 text of internal/wide_text.h, made from the tool's UTF-8 for the
// wide calls of the Windows build (file names, host names).

#include <windows.h>

#include "internal/wide_text.h"

namespace anmelden {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace anmelden
