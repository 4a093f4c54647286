#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/check.h"
#include "base/startup_trace.h"
#include "host/app_config.h"
#include "platform/files.h"
#include "shell/app.h"
#include "shell/gtk/browser_window.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/schemes.h"
#include "shell/gtk/shared_bytes_messages.h"
#include "shell/gtk/shell_state.h"

namespace ivz::gtk {
namespace {

// The profile (local storage, IndexedDB, caches) lives in the data directory,
// which only this user may read.
WebKitWebContext* create_web_context(App& app) {
  const std::filesystem::path& data_directory = app.data_directory();
  if (auto made = platform::create_private_directory(data_directory); !made) {
    app.fail_start("the data directory is unusable: " + made.error());
  }
  const std::string directory = data_directory.string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", directory.c_str(), "base-cache-directory", directory.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

// The web process loads the host's module, which carries calls with bytes
// through shared memory (shell/gtk/web_process/), told the app's origin (only
// that origin's main frame is given its function) and the messages' protocol. Where the module is
// missing, the page's calls all take the ipc: road.
void load_web_process_module(WebKitWebContext* context, const std::string& origin) {
  constexpr std::string_view directory = IVZ_WEB_PROCESS_MODULE_DIR;
  if (directory.empty()) return;
  webkit_web_context_set_web_extensions_directory(context, IVZ_WEB_PROCESS_MODULE_DIR);
  const char* protocol = kSharedBytesProtocol;
#if defined(IVZ_TEST_FLAVOUR)
  // The end-to-end suites hand the module another protocol, as a package
  // update under a running client would, to hold the ipc: road to the page.
  if (const char* other = g_getenv("IVZ_TEST_WEB_PROCESS_PROTOCOL")) protocol = other;
#endif
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new(kModuleStartFormat, origin.c_str(), protocol));
}

#if defined(IVZ_TEST_FLAVOUR)
// The test flavour lets WebDriver drive the real client: a session gets the
// main view as its browsing context.
void allow_automation(ShellState& shell) {
  webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
  g_signal_connect(
      shell.web_context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, ShellState* state) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, state->app.context().package.product_name.c_str());
        const auto& version = state->app.context().version;
        webkit_application_info_set_version(info, version.major, version.minor, version.patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, ShellState* s) -> WebKitWebView* {
                           for (const auto& window : s->windows) {
                             if (window->is_open()) return window->view();
                           }
                           return nullptr;
                         }),
                         state);
      }),
      &shell);
}
#endif

// SIGTERM and SIGINT close the windows, so a stop ends like a user's close.
void close_windows_on_signals(ShellState& shell) {
  for (int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          auto& state = *static_cast<ShellState*>(data);
          for (const auto& window : state.windows) window->close();
          return G_SOURCE_CONTINUE;
        },
        &shell);
  }
}

}  // namespace

ShellState::ShellState(App& app)
    : app(app),
      responder(*app.context().assets, *app.context().csp_hashes, app.origin(),
                app.config().security.content_security_policy) {}

ShellState::~ShellState() {
  windows.clear();
  if (web_context) g_object_unref(web_context);
}

std::shared_ptr<WindowContext> ShellState::window_of(WebKitWebView* view) const {
  if (!view) return nullptr;
  for (const auto& window : windows) {
    if (window->is_open() && window->view() == view) return window->context();
  }
  return nullptr;
}

namespace {

// The shell of the running loop, for presenting its windows (main thread),
// and whether the loop is ending (any thread).
ShellState* running_shell = nullptr;
std::atomic<bool> loop_ending = false;

}  // namespace

void ShellState::window_closed() {
  for (const auto& window : windows) {
    if (window->is_open()) return;
  }
  loop_ending = true;
  gtk_main_quit();
}

bool loop_is_ending() { return loop_ending; }

void request_present(std::function<void()> done) {
  // Before the loop runs, the task waits for it: the windows are open then.
  post_to_main([done = std::move(done)] {
    if (running_shell) {
      for (const auto& window : running_shell->windows) window->present();
    }
    done();
  });
}

namespace {

// The program name is the desktop-file id and must be set before gtk_init,
// which derives the X11 window class from it: the desktop matches a window to
// its entry by WM_CLASS (Wayland: by the app id, the program name too).
void name_the_program() { g_set_prgname(app_config().identifier.c_str()); }

}  // namespace

void show_start_failure(const std::string& reason) {
  name_the_program();
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                             "ERP Varnholt ne peut pas démarrer");
  gtk_window_set_title(GTK_WINDOW(dialog), "ERP Varnholt — Préprod");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

int run(App& app) {
  // The program reads no command-line options, GTK's included.
  name_the_program();
  gtk_init(nullptr, nullptr);
  trace_startup("toolkit ready");
  g_set_application_name(app.context().package.product_name.c_str());
  // The icon theme's name for the mark, for windows without an icon list.
  gtk_window_set_default_icon_name(app.config().identifier.c_str());

  ShellState shell(app);
  // The web context comes before anything that could start JavaScriptCore.
  shell.web_context = create_web_context(app);
  load_web_process_module(shell.web_context, app.origin());
  register_schemes(shell);
  trace_startup("web context made");
#if defined(IVZ_TEST_FLAVOUR)
  allow_automation(shell);
#endif
  for (const auto& spec : app.config().windows) {
    if (spec.create) shell.windows.push_back(std::make_unique<BrowserWindow>(shell, spec));
  }
  IVZ_CHECK(!shell.windows.empty(), "the configuration opens no window");
  trace_startup("windows made");
  close_windows_on_signals(shell);
  for (const auto& window : shell.windows) window->open();
  trace_startup("windows opened");
  running_shell = &shell;
  gtk_main();
  loop_ending = true;
  running_shell = nullptr;
  return 0;
}

}  // namespace ivz::gtk
