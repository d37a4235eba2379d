// The JSON decoding of a customer list held in memory: one pass that checks
// the syntax and fills the records.
#ifndef ANMELDEN_CUSTOMERS_DECODER_H_
#define ANMELDEN_CUSTOMERS_DECODER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "customers/config.h"

namespace anmelden {

struct DecodeResult {
  Config config;      // meaningful only when `error` is empty
  std::string error;  // a syntax error, else the first type error in document order
};

// Decodes a whole customer list document held in `file`: `size` bytes
// followed by kFilePadding zero bytes (platform/platform.h), which the
// scanner may read. Takes ownership of the buffer: texts that need no
// decoding are referenced in place, and decoding may rewrite the buffer's
// bytes. On an error the returned list is empty. Running out of memory
// throws std::bad_alloc.
DecodeResult DecodeConfig(std::unique_ptr<char[]> file, std::size_t size);

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_DECODER_H_
