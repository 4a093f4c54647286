/*
 * Fills the builder with the services under the names "http" and "updater", handing over ownership
 * of each.
 */
#include "app/host_services.h"

#include <memory>

#include "http/http_service.h"
#include "update/updater_service.h"

namespace ivz {

void register_host_services(AppBuilder& builder) {
  builder.register_service("http", std::make_unique<http::HttpService>());
  builder.register_service("updater", std::make_unique<UpdaterService>());
}

}  // namespace ivz
