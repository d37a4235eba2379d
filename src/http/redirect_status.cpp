/*
 * Matches exact codes, so a 300 or 304 falls to the default, kNone.
 */
#include "http/redirect_status.h"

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

}  // namespace anmelden
