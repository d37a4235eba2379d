#ifndef ANMELDEN_CUSTOMERS_CONFIG_H_
#define ANMELDEN_CUSTOMERS_CONFIG_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "customers/kunde.h"

namespace anmelden {

// The bytes that the texts of a Config's records point into: the file's own
// buffer (texts that needed no decoding are referenced in place) and the
// chunks that hold decoded texts. Moving it keeps every address.
class TextStorage {
 public:
  TextStorage() = default;
  TextStorage(std::unique_ptr<char[]> file, std::size_t size)
      : file_(std::move(file)), file_size_(size) {}

  const char* file_data() const { return file_.get(); }
  char* file_data() { return file_.get(); }
  std::size_t file_size() const { return file_size_; }

  // Room for `size` bytes that stays put for the storage's lifetime.
  char* Allocate(std::size_t size);

 private:
  std::unique_ptr<char[]> file_;
  std::size_t file_size_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* free_ = nullptr;
  std::size_t free_size_ = 0;
};

// The whole customer list, in file order. Built once, never changed.
struct Config {
  std::vector<Kunde> Kunden;
  TextStorage storage;
};

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_CONFIG_H_
