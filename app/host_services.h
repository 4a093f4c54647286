// The host services of the client, in the order their start-up hooks run.
// The program registers exactly this list, and so does the test that holds
// every registered command against the permission table.
#pragma once

#include "shell/app.h"

namespace ivz {

// The HTTP bridge first (its start-up hook loads the cookie jar), then the
// update service.
void register_host_services(AppBuilder& builder);

}  // namespace ivz
