#include "customers/config.h"

namespace anmelden {

char* TextStorage::Allocate(std::size_t size) {
  // Decoded texts are few and small next to the file; chunks of 64 KiB keep
  // them together without a copy when a chunk fills up.
  constexpr std::size_t kChunkSize = 64 * 1024;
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

}  // namespace anmelden
