#include "customers/load_config.h"

#include <new>
#include <utility>

#include "customers/decoder.h"
#include "fatal.h"
#include "platform/platform.h"
#include "result.h"

namespace anmelden {

namespace {

// The trace's detail of a decoding failure: "config.json:212:14, customer 27".
class PlaceInFile : public TraceDetail {
 public:
  explicit PlaceInFile(const char* path) : path_(path) {}

  FailurePlace& place() { return place_; }

  void Describe(TraceLine& line) const override {
    line.Append(path_);
    line.Append(":");
    line.Append(place_.position.line);
    line.Append(":");
    line.Append(place_.position.column);
    if (place_.customer != 0) {
      line.Append(", customer ");
      line.Append(place_.customer);
    }
  }

 private:
  const char* path_;
  FailurePlace place_;
};

}  // namespace

Config LoadConfig(const char* path) {
  TraceFrame frame("anmelden::LoadConfig");
  try {
    FileContents contents = ReadWholeFile(path);
    // Nothing has been sent yet: an interruption that ended the read ends the
    // run with its own report. The file is closed again by now, so a failure
    // never holds it open.
    if (contents.interrupted()) EndIfInterrupted();
    if (!contents.ok()) Fatal(contents.failure());
    FileBytes file = std::move(contents).value();
    PlaceInFile detail(path);
    Result<Config> config = DecodeConfig(std::move(file.data), file.size, detail.place());
    if (!config) {
      frame.set_detail(&detail);
      Fatal(config.failure());
    }
    return std::move(config).value();
  } catch (const std::bad_alloc&) {
    // By now the unwinding has closed the file and freed the buffers.
    FatalOutOfMemory();
  }
}

}  // namespace anmelden
