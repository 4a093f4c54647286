// The process entry: assembles the one application of the process from the
// shell, the host services and the compiled-in context, and runs it.
#include <cstdlib>
#include <memory>

#include "host/packed_assets.h"
#include "shell/app.h"
#include "shell/gtk/gtk_shell.h"

namespace ivz {
namespace {

[[noreturn]] void run() {
  AppBuilder builder;
  // Host services, in the order their start-up hooks run: the HTTP bridge
  // (`http`), then the update service (`updater`).

  // Nothing else starts before the context is complete.
  AppContext context = build_app_context_on_deep_stack(packed_page(), packed_page_csp_hashes());
  std::unique_ptr<App> app = builder.build(std::move(context));
  app->start_services();
  const int status = gtk::run(*app);
  app->run_exit_hooks();
  // Workers may still wait on the network; the process ends here without
  // joining them.
  app.release();
  std::exit(status);
}

}  // namespace
}  // namespace ivz

int main() { ivz::run(); }
