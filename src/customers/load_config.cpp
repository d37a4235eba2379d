#include "customers/load_config.h"

#include <new>
#include <utility>

#include "customers/decoder.h"
#include "fatal.h"
#include "platform/platform.h"
#include "result.h"

namespace anmelden {

namespace {

// The list at `path`, or why it could not be had. The file is closed again
// by the time ReadWholeFile returns, so a failure never holds it open.
[[nodiscard]] Result<Config> ReadAndDecode(const char* path) {
  FileContents contents = ReadWholeFile(path);
  // Nothing has been sent yet: an interruption that ended the read ends the
  // run with its own report.
  if (contents.interrupted()) EndIfInterrupted();
  if (!contents.ok()) return Failure{contents.failure()};
  FileBytes file = std::move(contents).value();
  return DecodeConfig(std::move(file.data), file.size);
}

}  // namespace

Config LoadConfig(const char* path) {
  TraceFrame frame("anmelden::LoadConfig");
  try {
    Result<Config> config = ReadAndDecode(path);
    if (!config) Fatal(config.failure());
    return std::move(config).value();
  } catch (const std::bad_alloc&) {
    // By now the unwinding has closed the file and freed the buffers.
    FatalOutOfMemory();
  }
}

}  // namespace anmelden
