// The registration run: load the customer list, register each customer in
// list order, print one status line per customer.

#include <charconv>
#include <cstddef>
#include <new>
#include <optional>
#include <string>

#include "customers/load_config.h"
#include "fatal.h"
#include "platform/platform.h"
#include "registration/registration_client.h"
#include "registration/summit.h"

namespace {

// main's detail in the trace once a customer has its line: "after customer
// 16 of 40", the customers whose registrations the run has finished.
class Progress : public anmelden::TraceDetail {
 public:
  void Start(std::size_t count) { count_ = count; }
  void Finished() { ++finished_; }

  void Describe(anmelden::TraceLine& line) const override {
    if (finished_ == 0) return;
    line.Append("after ");
    anmelden::AppendCustomer(line, {finished_, count_});
  }

 private:
  std::size_t count_ = 0;
  std::size_t finished_ = 0;
};

int Run(Progress& progress) {
  using namespace anmelden;
  // A reader that goes away must not end the run: the customers after it
  // are still registered.
  IgnoreBrokenPipe();
  // Nothing has been sent while the list loads, so an interruption may end
  // a load that waits for its file at once.
  WatchInterruptions(InterruptionMode::kCutShort);
  const Config config = LoadConfig("config.json");
  // From here on an interruption ends the run between two customers, never
  // in the middle of one, so that every registration that went out has its
  // line.
  WatchInterruptions(InterruptionMode::kLetFinish);
  // Made when the first customer is about to go out, so that an empty list
  // needs no settings.
  std::optional<RegistrationClient> client;
  const std::size_t count = config.Kunden.size();
  progress.Start(count);
  for (std::size_t index = 0; index < count; ++index) {
    EndIfInterrupted();
    if (!client) client = RegistrationClient::FromProcess();
    int status = Summit(*client, config.Kunden[index], {index + 1, count});
    char line[16];
    auto [end, error] = std::to_chars(line, line + sizeof line - 1, status);
    (void)error;
    *end++ = '\n';
    WriteStandardOutput(std::string_view(line, static_cast<std::size_t>(end - line)));
    progress.Finished();
  }
  if (client) client->Finish();
  EndIfInterrupted();
  return 0;
}

}  // namespace

int main() {
  using namespace anmelden;
  // Outlives the frame, for the report of running out of memory too, which
  // is written after Run has unwound.
  Progress progress;
  TraceFrame frame("main", &progress);
  // Before anything else opens a descriptor, which would otherwise take the
  // place of a missing standard stream, and a socket would receive the
  // report.
  if (Status opened = OpenMissingStandardStreams(); !opened) Fatal(opened.failure());
  try {
    return Run(progress);
  } catch (const std::bad_alloc&) {
    FatalOutOfMemory();
  }
}
