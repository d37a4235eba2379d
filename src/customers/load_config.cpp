#include "customers/load_config.h"

#include <utility>

#include "customers/decoder.h"
#include "fatal.h"
#include "platform/platform.h"

namespace anmelden {

Config LoadConfig(const char* path) {
  TraceFrame frame("anmelden::LoadConfig");
  // ReadWholeFile has closed the file again by the time it returns, so a
  // failure below never holds it open.
  FileContents contents = ReadWholeFile(path);
  if (!contents.error.empty()) Fatal(contents.error);
  DecodeResult result = DecodeConfig(std::move(contents.data), contents.size);
  if (!result.error.empty()) Fatal(result.error);
  return std::move(result.config);
}

}  // namespace anmelden
