// The JSON decoding of a customer list held in memory: one pass that checks
// the syntax and fills the records.
#ifndef ANMELDEN_CUSTOMERS_DECODER_H_
#define ANMELDEN_CUSTOMERS_DECODER_H_

#include <cstddef>
#include <memory>

#include "customers/config.h"
#include "customers/text_position.h"
#include "result.h"

namespace anmelden {

// Where the failure of DecodeConfig stands in the file: the byte of a syntax
// error (or the end, for input that ends too early), the first byte of the
// value of a type error.
struct FailurePlace {
  TextPosition position;
  // The customer it lies in, counted from 1 in the list, or right after
  // which it stands ("after array element"); 0 outside the list.
  std::size_t customer = 0;
};

// Decodes a whole customer list document held in `file`: `size` bytes
// followed by kFilePadding zero bytes (platform/platform.h), which the
// scanner may read. Takes ownership of the buffer: texts that need no
// decoding are referenced in place, and decoding may rewrite the buffer's
// bytes. Returns the list, or its failure: the syntax error, else the first
// type error in document order, and sets `place` to where it stands, worked
// out only then. Running out of memory throws std::bad_alloc.
[[nodiscard]] Result<Config> DecodeConfig(std::unique_ptr<char[]> file, std::size_t size,
                                          FailurePlace& place);

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_DECODER_H_
