/*
 * Forwards the suite's CA request to the in-process test PKI.
 */
#include "tests/support/suite_ca.h"
#include "tests/support/test_pki.h"

namespace ivz::testing {

void trust_suite_ca() { trust_test_ca(); }

}  // namespace ivz::testing
