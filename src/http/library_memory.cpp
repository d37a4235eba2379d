#include "http/library_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace anmelden {
namespace {

// The library's allocation calls take no data of their own, so the note is
// the process's; its resolver threads allocate too.
std::atomic<bool> allocation_failed{false};

void* Noted(void* memory) {
  if (memory == nullptr) allocation_failed.store(true, std::memory_order_relaxed);
  return memory;
}

void* Allocate(size_t size) { return Noted(std::malloc(size)); }
void Free(void* memory) { std::free(memory); }
void* Reallocate(void* memory, size_t size) {
  // A zero size frees the memory: no failure then.
  if (size == 0) return std::realloc(memory, size);
  return Noted(std::realloc(memory, size));
}
char* Duplicate(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(Allocate(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}
void* AllocateZeroed(size_t count, size_t size) { return Noted(std::calloc(count, size)); }

}  // namespace

CURLcode InitLibrary() {
  return curl_global_init_mem(CURL_GLOBAL_DEFAULT, &Allocate, &Free, &Reallocate, &Duplicate,
                              &AllocateZeroed);
}

bool LibraryLackedMemory() { return allocation_failed.load(std::memory_order_relaxed); }

}  // namespace anmelden
