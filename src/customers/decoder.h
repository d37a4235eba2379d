// The JSON decoding of a customer list held in memory: one pass that checks
// the syntax and fills the records.
#ifndef ANMELDEN_CUSTOMERS_DECODER_H_
#define ANMELDEN_CUSTOMERS_DECODER_H_

#include <cstddef>
#include <memory>

#include "customers/config.h"
#include "result.h"

namespace anmelden {

// Decodes a whole customer list document held in `file`: `size` bytes
// followed by kFilePadding zero bytes (platform/platform.h), which the
// scanner may read. Takes ownership of the buffer: texts that need no
// decoding are referenced in place, and decoding may rewrite the buffer's
// bytes. Returns the list, or its failure: the syntax error, else the first
// type error in document order. Running out of memory throws std::bad_alloc.
[[nodiscard]] Result<Config> DecodeConfig(std::unique_ptr<char[]> file, std::size_t size);

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_DECODER_H_
