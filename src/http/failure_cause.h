// Turns what libcurl reports about a failed request (its code, and what the
// transfer saw) into the cause that the fatal report prints.
#ifndef ANMELDEN_HTTP_FAILURE_CAUSE_H_
#define ANMELDEN_HTTP_FAILURE_CAUSE_H_

#include <string>

#include "http/failure_context.h"

namespace anmelden {

std::string FailureCause(const FailureContext& context);

}  // namespace anmelden

#endif  // ANMELDEN_HTTP_FAILURE_CAUSE_H_
