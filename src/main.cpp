// The registration run: load the customer list, register each customer in
// list order, print one status line per customer.

#include <charconv>

#include "customers/load_config.h"
#include "fatal.h"
#include "platform/platform.h"
#include "registration/summit.h"

int main() {
  using namespace anmelden;
  TraceFrame frame("main");
  // A reader that goes away must not end the run: the customers after it
  // are still registered.
  IgnoreBrokenPipe();
  const Config config = LoadConfig("config.json");
  for (const Kunde& kunde : config.Kunden) {
    int status = Summit(kunde);
    char line[16];
    auto [end, error] = std::to_chars(line, line + sizeof line - 1, status);
    (void)error;
    *end++ = '\n';
    WriteStandardOutput(std::string_view(line, static_cast<std::size_t>(end - line)));
  }
  FinishRegistrations();
  return 0;
}
