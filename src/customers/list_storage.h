// The memory behind a decoded customer list, and how it is asked for: the
// file's buffer, room for decoded texts, and the growth of the record vector.
#ifndef ANMELDEN_CUSTOMERS_LIST_STORAGE_H_
#define ANMELDEN_CUSTOMERS_LIST_STORAGE_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "customers/kunde.h"

namespace anmelden {

// The bytes that the texts of a Config's records point into: the file's own
// buffer (texts that needed no decoding are referenced in place) and the
// chunks that hold decoded texts. Moving it keeps every address.
class ListStorage {
 public:
  ListStorage() = default;
  ListStorage(std::unique_ptr<char[]> file, std::size_t size)
      : file_(std::move(file)), file_size_(size) {}

  const char* file_data() const { return file_.get(); }
  char* file_data() { return file_.get(); }
  std::size_t file_size() const { return file_size_; }

  // Room for `size` bytes that stays put for the storage's lifetime.
  char* Allocate(std::size_t size);

  // Makes room for one more record in `kunden`, which holds the records of
  // the list that begins at `list_begin` in the file, up to `next`.
  void MakeRoomForRecord(std::vector<Kunde>& kunden, const char* list_begin, const char* next) {
    if (kunden.size() == kunden.capacity()) GrowRecords(kunden, list_begin, next);
  }

 private:
  void GrowRecords(std::vector<Kunde>& kunden, const char* list_begin, const char* next);

  std::unique_ptr<char[]> file_;
  std::size_t file_size_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* free_ = nullptr;
  std::size_t free_size_ = 0;
};

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_LIST_STORAGE_H_
