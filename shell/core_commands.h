// The shell's own command groups, each behind the access check like any
// service: `app` (package information), `resources` (closing a resource id) and
// `window` (queries on the calling window, and set_title, which the grant
// table refuses).
#pragma once

#include "shell/app.h"

namespace ivz {

ServiceList core_command_groups();

}  // namespace ivz
