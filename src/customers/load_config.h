// Loading the customer list file: the one operation the run calls on it.
#ifndef ANMELDEN_CUSTOMERS_LOAD_CONFIG_H_
#define ANMELDEN_CUSTOMERS_LOAD_CONFIG_H_

#include "customers/config.h"

namespace anmelden {

// Opens, reads and decodes the customer list at `path`. Any failure, running
// out of memory too, ends the run with the fatal report; the file is closed
// before that report is written.
Config LoadConfig(const char* path);

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_LOAD_CONFIG_H_
