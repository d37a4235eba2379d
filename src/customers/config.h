// The customer list as the run holds it.
#ifndef ANMELDEN_CUSTOMERS_CONFIG_H_
#define ANMELDEN_CUSTOMERS_CONFIG_H_

#include <vector>

#include "customers/kunde.h"
#include "customers/list_storage.h"

namespace anmelden {

// The whole customer list, in file order. Built once, never changed.
struct Config {
  std::vector<Kunde> Kunden;
  ListStorage storage;
};

}  // namespace anmelden

#endif  // ANMELDEN_CUSTOMERS_CONFIG_H_
