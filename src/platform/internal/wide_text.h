// UTF-16 text for the Windows calls, made from the tool's UTF-8; shared by
// the files of the Windows build in src/platform/ and by no other layer.
#ifndef ANMELDEN_PLATFORM_INTERNAL_WIDE_TEXT_H_
#define ANMELDEN_PLATFORM_INTERNAL_WIDE_TEXT_H_

#include <string>
#include <string_view>

namespace anmelden {

// `text` in UTF-16, a malformed sequence as U+FFFD; empty where the system
// cannot convert it.
std::wstring Wide(std::string_view text);

}  // namespace anmelden

#endif  // ANMELDEN_PLATFORM_INTERNAL_WIDE_TEXT_H_
