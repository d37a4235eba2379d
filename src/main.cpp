// The registration run: load the customer list, register each customer in
// list order, print one status line per customer.

#include <charconv>
#include <new>
#include <optional>
#include <string>

#include "customers/load_config.h"
#include "fatal.h"
#include "platform/platform.h"
#include "registration/registration_client.h"
#include "registration/summit.h"

namespace {

int Run() {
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
  for (const Kunde& kunde : config.Kunden) {
    EndIfInterrupted();
    if (!client) client = RegistrationClient::FromProcess();
    int status = Summit(*client, kunde);
    char line[16];
    auto [end, error] = std::to_chars(line, line + sizeof line - 1, status);
    (void)error;
    *end++ = '\n';
    WriteStandardOutput(std::string_view(line, static_cast<std::size_t>(end - line)));
  }
  if (client) client->Finish();
  EndIfInterrupted();
  return 0;
}

}  // namespace

int main() {
  using namespace anmelden;
  TraceFrame frame("main");
  // Before anything else opens a descriptor, which would otherwise take the
  // place of a missing standard stream, and a socket would receive the
  // report.
  if (Status opened = OpenMissingStandardStreams(); !opened) Fatal(opened.failure());
  try {
    return Run();
  } catch (const std::bad_alloc&) {
    FatalOutOfMemory();
  }
}
