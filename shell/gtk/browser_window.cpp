/*
 * Hosts one web view in one GTK window and links both to the shell's window context. The
 * constructor registers the context, builds the view, starts the page load and then builds the
 * window; open() shows it. GTK signals lead to publish_state, which copies the window's condition
 * into the context, where commands read it. In the other direction, title requests and channel
 * messages are posted to the main thread before they touch GTK or WebKit. Destroying the window,
 * by whatever route, ends in on_destroyed, which clears both widget pointers; the methods that can
 * run later test them first.
 */
#include "shell/gtk/browser_window.h"

#include <cstdio>
#include <span>
#include <string>

#include "base/check.h"
#include "base/startup_trace.h"
#include "host/app_icon.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/rendering.h"
#include "shell/gtk/shared_calls.h"
#include "shell/gtk/shell_state.h"
#include "shell/navigation.h"
#include "shell/page_transport.h"

namespace ivz::gtk {
namespace {

// Channel messages go to the page in scripts of about this much JSON, so a
// burst never holds the main thread for long.
constexpr std::size_t kDeliveryBatchBytes = 256 * 1024;

// "index.html" stands for the origin's root.
std::string page_address(std::string_view origin, std::string_view url) {
  // For an origin O, both "index.html" and "/" give "O/", while "help.html" and "/help.html" both
  // give "O/help.html".
  if (url.empty() || url == "index.html" || url == "/") return std::string(origin) + "/";
  return std::string(origin) + (url.front() == '/' ? "" : "/") + std::string(url);
}

// The compiled-in renderings of the application mark, one per size, so the
// window manager picks a drawn size instead of scaling one image.
GList* icon_list(std::span<const IconImage> images) {
  GList* list = nullptr;
  for (const IconImage& image : images) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool decoded =
        gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr);
    IVZ_CHECK(decoded, "a compiled-in icon image is not a PNG");
    // The loader owns its pixbuf, so the list takes a reference of its own before the loader is
    // released. The caller frees the list together with those references.
    list = g_list_append(list, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    g_object_unref(loader);
  }
  return list;
}

// GTK sizes are in logical pixels: 800 x 600 at scale 2 becomes 1600 x 1200. Negative sizes are
// raised to 0 first, since the unsigned cast would turn them into huge values.
PhysicalSize scaled(int width, int height, int scale) {
  return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                      static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

// The view stays on the app's own origin: a top-level navigation elsewhere
// and any new window are refused and logged.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, ShellState* shell) {
  // A response decision is not a navigation decision, so it must leave before the cast below.
  // FALSE lets WebKit apply its default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  // The type is tested as well as the address: a request for a new window falls through to the
  // refusal even when it names the app's own page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      is_own_page(url, shell->app.origin())) {
    return FALSE;  // WebKit's default: go ahead
  }
  const std::string line = refused_navigation_text(url) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  webkit_policy_decision_ignore(decision);
  // TRUE tells WebKit that the decision has been made here, so its default handler does not run.
  return TRUE;
}

// The names follow the order of WebKitLoadEvent, whose values 0 to 3 index the table; other values
// are skipped.
void trace_load_event(WebKitWebView*, WebKitLoadEvent event) {
  static constexpr const char* kNames[] = {"load started", "load redirected", "load committed",
                                           "load finished"};
  if (event >= 0 && event < 4) trace_startup(kNames[event]);
}

}  // namespace

// The context comes first because later steps and signal handlers use it. The view must exist
// before load_page, which needs it, and before create_window, which puts it into the window.
BrowserWindow::BrowserWindow(ShellState& shell, const WindowSpec& spec)
    : shell_(shell), spec_(spec) {
  // The hub calls this wake function on the sending thread, so it only posts; draining and running
  // scripts happen on the main thread.
  context_ = shell_.app.add_window(
      spec_.label, spec_.label, [this] { post_to_main([this] { deliver_channel_messages(); }); });
  // A title request may come from a worker too, hence the post. Once GTK sets the title,
  // "notify::title" triggers publish_state, and the "title" query then sees the new text.
  context_->set_title_setter([this](std::string title) {
    post_to_main([this, title = std::move(title)] {
      if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    });
  });
  view_ = create_view();
  // Asked before the window is built: the web process starts while the
  // window is made and shown, instead of after.
  load_page();
  create_window();
}

WebKitWebView* BrowserWindow::create_view() {
  auto& app = shell_.app;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The transport goes into the main frame of the app's own origin only.
  const std::string own_pages = app.origin() + "/*";
  const char* allow_list[] = {own_pages.c_str(), nullptr};
  // The script carries the bridge key that CommandBridge::handle compares on each call. Injection
  // at document start has the transport ready before the page's own scripts run.
  const std::string source = page_transport_script(app.bridge_key());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", spec_.javascript_enabled, "enable-developer-extras", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
#if defined(IVZ_TEST_FLAVOUR)
  // WebDriver's session takes this view as its browsing context.
  constexpr gboolean automation = TRUE;
#else
  constexpr gboolean automation = FALSE;
#endif
  choose_acceleration(settings, automation ? ViewDriver::kAutomation : ViewDriver::kPerson);
  // The web context, the content manager and the automation flag can be set only while the view is
  // being constructed, so they are passed as properties here, with the acceleration choice already
  // made in the settings.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  // The view holds its own references to both objects, so the local ones are dropped.
  g_object_unref(settings);
  g_object_unref(content);

  // Closing the page's view (WebDriver closes windows this way) closes the window.
  g_signal_connect_swapped(view, "close", G_CALLBACK(+[](BrowserWindow* self) { self->close(); }),
                           this);
  g_signal_connect_swapped(view, "size-allocate",
                           G_CALLBACK(+[](BrowserWindow* self) { self->publish_state(); }), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &shell_);
  g_signal_connect(view, "load-changed", G_CALLBACK(trace_load_event), nullptr);
  answer_shared_calls(shell_, view);
  return view;
}

void BrowserWindow::create_window() {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window_ = GTK_WIDGET(window);
  gtk_window_set_title(window, spec_.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec_.width),
                              static_cast<int>(spec_.height));
  GdkGeometry limits{};
  int mask = 0;
  // One limit is enough to set the hint; the other axis gets a neutral value. With only max_width
  // = 1200, max_height becomes 32767.
  if (spec_.min_width || spec_.min_height) {
    limits.min_width = static_cast<int>(spec_.min_width.value_or(0));
    limits.min_height = static_cast<int>(spec_.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (spec_.max_width || spec_.max_height) {
    limits.max_width = static_cast<int>(spec_.max_width.value_or(G_MAXINT16));
    limits.max_height = static_cast<int>(spec_.max_height.value_or(G_MAXINT16));
    mask |= GDK_HINT_MAX_SIZE;
  }
  // GTK reads just the limits whose flag is in the mask, so the zeroed fields of an unset pair
  // have no effect.
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &limits, GdkWindowHints(mask));
  // A position needs both coordinates and wins over centring; with x alone, the centre flag
  // decides.
  if (spec_.x && spec_.y) {
    gtk_window_move(window, static_cast<int>(*spec_.x), static_cast<int>(*spec_.y));
  } else if (spec_.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(window, spec_.resizable);
  gtk_window_set_decorated(window, spec_.decorations);
  gtk_window_set_deletable(window, spec_.closable);
  gtk_window_set_accept_focus(window, spec_.focusable);
  gtk_window_set_focus_on_map(window, spec_.focus);
  gtk_window_set_skip_taskbar_hint(window, spec_.skip_taskbar);
  gtk_window_set_keep_above(window, spec_.always_on_top);
  gtk_window_set_keep_below(window, spec_.always_on_bottom);
  GList* icons = icon_list(shell_.app.context().default_icon);
  gtk_window_set_icon_list(window, icons);
  // GTK has copied the list and taken its own references, so this one is freed in full.
  g_list_free_full(icons, g_object_unref);
  // The window is not shown yet; GTK remembers both requests and applies them when it appears.
  if (spec_.maximized) gtk_window_maximize(window);
  if (spec_.fullscreen) gtk_window_fullscreen(window);

  // The window now owns the view and destroys it along with itself, which is why on_destroyed
  // clears both pointers.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  const auto republish = G_CALLBACK(+[](BrowserWindow* self) { self->publish_state(); });
  g_signal_connect_swapped(window, "window-state-event", republish, this);
  g_signal_connect_swapped(window, "notify::is-active", republish, this);
  g_signal_connect_swapped(window, "notify::title", republish, this);
  g_signal_connect_swapped(window, "map", republish, this);
  g_signal_connect_swapped(window, "unmap", republish, this);
  g_signal_connect_swapped(window, "configure-event", republish, this);
  // TRUE stops the close request. A closable window returns FALSE, and GTK's default then destroys
  // it. The close() method calls gtk_widget_destroy directly, so it bypasses this test.
  g_signal_connect_swapped(
      window, "delete-event",
      G_CALLBACK(+[](BrowserWindow* self) -> gboolean { return !self->spec_.closable; }), this);
  g_signal_connect_swapped(window, "destroy",
                           G_CALLBACK(+[](BrowserWindow* self) { self->on_destroyed(); }), this);
}

void BrowserWindow::load_page() {
  if (view_) webkit_web_view_load_uri(view_, page_address(shell_.app.origin(), spec_.url).c_str());
}

// In a hidden window the view is still marked as shown: a later present() shows the top-level
// window but not its children. The closing publish_state gives commands a first state even if no
// signal has fired.
void BrowserWindow::open() {
  if (spec_.visible) {
    gtk_widget_show_all(window_);
    if (spec_.focus) gtk_window_present(GTK_WINDOW(window_));
  } else {
    gtk_widget_show(GTK_WIDGET(view_));
  }
  publish_state();
}

void BrowserWindow::close() {
  if (window_) gtk_widget_destroy(window_);
}

void BrowserWindow::present() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

// Runs on the main thread and builds a complete state each time, so a reader gets fields that were
// collected together. The view's "size-allocate" signal is connected before the window is built,
// and the null test also covers calls after destruction.
void BrowserWindow::publish_state() {
  if (!window_) return;
  auto* window = GTK_WINDOW(window_);
  const int scale = gtk_widget_get_scale_factor(window_);
  WindowState state;
  state.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
  state.scale_factor = scale;
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &area);
  state.inner_size = scaled(area.width, area.height, scale);
  // The frame extents include the window manager's decorations but need a realised window. Before
  // that, the size GTK holds for the window stands in.
  if (GdkWindow* surface = gtk_widget_get_window(window_)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    state.outer_size = scaled(frame.width, frame.height, scale);
  } else {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    state.outer_size = scaled(width, height, scale);
  }
  state.maximized = gtk_window_is_maximized(window);
  state.focused = gtk_window_is_active(window);
  // Mapped means actually put on screen by GTK, which is stricter than the widget's visible flag.
  state.visible = gtk_widget_get_mapped(window_);
  state.resizable = gtk_window_get_resizable(window);
  context_->publish(std::move(state));
}

// Turns one drained batch into a single script. The JSON is pasted in as a JavaScript expression,
// so message 0 on channel 3 becomes window.__ivz.deliver(3,0,{"a":1}); and the calls keep the
// hub's order.
void BrowserWindow::deliver_channel_messages() {
  if (!view_) return;
  auto batch = context_->channels()->drain(kDeliveryBatchBytes);
  if (batch.messages.empty()) return;
  std::string script;
  for (const auto& message : batch.messages) {
    script += "window.__ivz.deliver(" + std::to_string(message.channel) + "," +
              std::to_string(message.index) + "," + message.json + ");";
  }
  // The length is explicit, so WebKit does not look for a terminator. There is no callback: a
  // script error in the page is not reported here.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  // The rest goes in a later turn of the loop, after pending input.
  if (batch.more) post_to_main([this] { deliver_channel_messages(); });
}

// The pointers are cleared before the shell is told, so anything that runs during removal and
// tests them finds no widget to touch.
void BrowserWindow::on_destroyed() {
  window_ = nullptr;
  view_ = nullptr;
  // Resource ids and channels die with the window.
  shell_.app.remove_window(spec_.label);
  shell_.window_closed();
}

}  // namespace ivz::gtk
