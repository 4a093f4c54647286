#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace ivz::gtk {

void post_to_main(std::function<void()> task) {
  // An idle source of default priority is always queued, even from the main
  // thread itself, so the order of posts is the order of runs.
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace ivz::gtk
