// The test flavour's CA certificate (PEM), compiled in at configure time from
// the flavour's test PKI. Only the test flavour has it.
#pragma once

#include <string_view>

namespace ivz {

std::string_view test_flavour_ca_pem();

}  // namespace ivz
