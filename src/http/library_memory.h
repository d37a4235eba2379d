// The HTTP library's memory, taken through the tool's own calls so that a
// real lack of it can be told from the library's limits, which it reports
// with the same code (CURLE_OUT_OF_MEMORY).
#ifndef ANMELDEN_HTTP_LIBRARY_MEMORY_H_
#define ANMELDEN_HTTP_LIBRARY_MEMORY_H_

#include <curl/curl.h>

namespace anmelden {

// curl_global_init with allocation calls that note where one fails.
[[nodiscard]] CURLcode InitLibrary();

// Whether an allocation of the library has failed in this process.
[[nodiscard]] bool LibraryLackedMemory();

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_LIBRARY_MEMORY_H_
