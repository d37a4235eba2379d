#include "customers/list_storage.h"

#include <new>

#include "platform/platform.h"

namespace anmelden {

char* ListStorage::Allocate(std::size_t size) {
  // Decoded texts are few and small next to the file; chunks of 64 KiB keep
  // them together without a copy when a chunk fills up.
  constexpr std::size_t kChunkSize = std::size_t{64} * 1024;
  if (size > free_size_) {
    std::size_t chunk_size = size > kChunkSize ? size : kChunkSize;
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk_size));
    free_ = chunks_.back().get();
    free_size_ = chunk_size;
  }
  char* room = free_;
  free_ += size;
  free_size_ -= size;
  return room;
}

// Records of one list are much alike, so the bytes read per record so far
// tell how many the rest of the file holds: the vector is then moved once,
// not doubled again and again, and a new page is written only once (fresh
// pages are slow).
void ListStorage::GrowRecords(std::vector<Kunde>& kunden, const char* list_begin,
                              const char* next) {
  std::size_t count = kunden.size();
  if (count < 64) {
    kunden.reserve(count < 8 ? 16 : count * 4);
    return;
  }
  const char* file_end = file_.get() + file_size_;
  double bytes_per_record = static_cast<double>(next - list_begin) / static_cast<double>(count);
  double rest = static_cast<double>(file_end - next) / bytes_per_record;
  std::size_t wanted = count + static_cast<std::size_t>(rest * 1.05) + 64;
  if (wanted < count + count / 4) wanted = count + count / 4;
  try {
    kunden.reserve(wanted);
  } catch (const std::bad_alloc&) {
    // An estimate misled by a huge tail: let the vector grow by itself.
    return;
  }
  AdviseLargePages(kunden.data(), kunden.capacity() * sizeof(Kunde));
}

}  // namespace anmelden
