/*
 * Implements trust_suite_ca() by trusting the loopback servers' test CA.
 */
#include "tests/support/suite_ca.h"
#include "tests/windows/loopback/loopback_servers.h"

namespace ivz::testing {

void trust_suite_ca() { trust_loopback_ca(); }

}  // namespace ivz::testing
