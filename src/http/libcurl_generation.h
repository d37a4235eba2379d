// Which generation of libcurl the tool runs with, where the two read an
// answer differently: libcurl 8 brought a new reader of the status line.
#ifndef ANMELDEN_HTTP_LIBCURL_GENERATION_H_
#define ANMELDEN_HTTP_LIBCURL_GENERATION_H_

#include <cstdint>

namespace anmelden {

// 7: libcurl 7.88 and earlier; 8: libcurl 8.0 and later.
enum class LibcurlGeneration : std::uint8_t { k7, k8 };

// The generation of the libcurl loaded at run time, which need not be the
// one the tool was built against: a tool built on Debian 12 runs with
// libcurl 8 on Debian 13.
[[nodiscard]] LibcurlGeneration RunningLibcurlGeneration();

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_LIBCURL_GENERATION_H_
