#include "customers/load_config.h"

#include <new>
#include <utility>

#include "customers/decoder.h"
#include "fatal.h"
#include "platform/platform.h"

namespace anmelden {

namespace {

Config ReadAndDecode(const char* path) {
  // ReadWholeFile has closed the file again by the time it returns, so a
  // failure below never holds it open.
  FileContents contents = ReadWholeFile(path);
  // Nothing has been sent yet: an interruption that ended the read ends the
  // run with its own report.
  if (contents.interrupted()) EndIfInterrupted();
  if (!contents.ok()) Fatal(contents.failure());
  FileBytes file = std::move(contents).value();
  DecodeResult result = DecodeConfig(std::move(file.data), file.size);
  if (!result.error.empty()) Fatal(result.error);
  return std::move(result.config);
}

}  // namespace

Config LoadConfig(const char* path) {
  TraceFrame frame("anmelden::LoadConfig");
  try {
    return ReadAndDecode(path);
  } catch (const std::bad_alloc&) {
    // By now the unwinding has closed the file and freed the buffers.
    Fatal("out of memory");
  }
}

}  // namespace anmelden
