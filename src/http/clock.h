// The one clock of the HTTP client: every time limit reads the time through
// it, so that tests can hand in a clock of their own.
#ifndef ANMELDEN_HTTP_CLOCK_H_
#define ANMELDEN_HTTP_CLOCK_H_

#include "http/time_limits.h"

namespace anmelden {

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual TimePoint Now() const = 0;
};

// The system's monotonic clock.
class SteadyTime final : public Clock {
 public:
  [[nodiscard]] TimePoint Now() const override { return SteadyClock::now(); }
};

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_CLOCK_H_
