/*
 * Sorts a status into a redirect kind, then lets that kind and the presence of a Location decide
 * the next step.
 */
#include "http/redirect_rules.h"

namespace anmelden {

Redirect RedirectFor(int status) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      return Redirect::kGet;
    case 307:
    case 308:
      return Redirect::kRepeat;
    default:
      return Redirect::kNone;
  }
}

RedirectStep StepFor(int status, bool has_location) {
  switch (RedirectFor(status)) {
    case Redirect::kGet:
      return has_location ? RedirectStep::kFollowAsGet : RedirectStep::kMissingLocation;
    case Redirect::kRepeat:
      // Without a Location, a 307 or 308 is the final answer.
      return has_location ? RedirectStep::kFollowRepeating : RedirectStep::kFinal;
    case Redirect::kNone:
      break;
  }
  // Only kNone gets here: a 304 is final even with a Location.
  return RedirectStep::kFinal;
}

}  // namespace anmelden
