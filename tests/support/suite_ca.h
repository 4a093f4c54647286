// The CA of the HTTPS servers a suite talks to, added to the HTTP client's
// trusted roots (once): on Linux the test PKI of the in-process servers, in
// the windows build that of the loopback servers run beside the program.
#pragma once

namespace ivz::testing {

void trust_suite_ca();

}  // namespace ivz::testing
