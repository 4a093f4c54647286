// The process entry: assembles the one application of the process from the
// shell, the host services and the compiled-in context, and runs it.
#include <cstdlib>
#include <memory>

#include "app/host_services.h"
#include "base/startup_trace.h"
#include "host/packed_assets.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "platform/instance_claim.h"
#include "platform/process.h"
#include "shell/app.h"
#include "shell/gtk/gtk_shell.h"
#include "update/bundle_marker.h"

#ifdef IVZ_TEST_FLAVOUR
#include "app/test_roots.h"
#endif

namespace ivz {
namespace {

// One client per user and data directory: the first start claims it; a later
// one has the first present its window and ends here, before it has touched
// the cookie file or the web profile.
platform::InstanceClaim claim_data_directory(App& app) {
  if (auto made = platform::create_private_directory(app.data_directory()); !made) {
    app.fail_start(made.error());
  }
  auto claim = platform::InstanceClaim::claim_or_hand_over(
      app.data_directory(), {.ending = gtk::loop_is_ending, .present = gtk::request_present});
  if (!claim) app.fail_start("the data directory could not be claimed: " + claim.error());
  if (!*claim) platform::exit_now(0);
  return std::move(**claim);
}

[[noreturn]] void run() {
  trace_startup("main");
  // Before anything opens a file: the web process inherits the limit too.
  (void)platform::raise_open_file_limit();
#ifdef IVZ_TEST_FLAVOUR
  // The test flavour's peers on loopback present certificates of the test CA.
  net::HttpClient::add_trusted_root_for_testing(test_flavour_ca_pem());
#endif
  AppBuilder builder;
  builder.bundle_type(installer_name_for_marker(bundle_type_marker()));
  builder.start_failure_notice(gtk::show_start_failure);
  register_host_services(builder);

  // Nothing else starts before the context is complete.
  AppContext context = build_app_context_on_deep_stack(packed_page(), packed_page_csp_hashes());
  std::unique_ptr<App> app = builder.build(std::move(context));
  trace_startup("context built");
  platform::InstanceClaim claim = claim_data_directory(*app);
  trace_startup("data directory claimed");
  app->start_services();
  trace_startup("services started");
  // The last exit hook, after the services' own (the cookie jar's save): the
  // network thread ends its transfers and is joined, so the exit handlers'
  // TLS clean-up never runs under a handshake. An installer's or a
  // restart's exit goes through the same hooks.
  app->on_exit([] { net::HttpClient::shared().stop(); });
  // Last of all, the claim: a restart after an update starts the new process
  // once these hooks have run, and it must find the claim free.
  app->on_exit([&claim] { claim.release(); });
  const int status = gtk::run(*app);
  app->run_exit_hooks();
  // Workers are not joined: none waits on the network, and with the network
  // thread stopped none reaches libcurl (a start fails before it).
  app.release();
  std::exit(status);
}

}  // namespace
}  // namespace ivz

int main() { ivz::run(); }
