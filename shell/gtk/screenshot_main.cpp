// ivz-screenshot OUTPUT.png: saves the X screen as PNG once what it shows has
// settled (something is drawn and nothing changed for a second), so a run under
// a virtual display can show what the page painted. A developer tool of
// scripts/run; not part of the client.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

GdkPixbuf* capture_screen() {
  GdkWindow* root = gdk_get_default_root_window();
  return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                    gdk_window_get_height(root));
}

bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
  if (!a || !b) return false;
  const auto size = gdk_pixbuf_get_byte_length(a);
  return size == gdk_pixbuf_get_byte_length(b) &&
         std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), size) == 0;
}

// Anything but the bare background of an empty X screen.
bool shows_something(GdkPixbuf* shot) {
  // Pixel by pixel: a uniform colour is not uniform byte by byte.
  const guint8* pixels = gdk_pixbuf_read_pixels(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (std::memcmp(pixels + y * stride + x * channels, pixels, channels) != 0) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ivz-screenshot OUTPUT.png\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  using namespace std::chrono;
  const auto started = steady_clock::now();
  const auto deadline = started + seconds(30);
  GdkPixbuf* previous = nullptr;
  int stable = 0;
  while (steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(250));
    GdkPixbuf* shot = capture_screen();
    // A plain page is uniform too: after a while, stillness is enough (the
    // window itself is uniform until the web process paints, which can take
    // seconds on a loaded machine).
    const bool up = shows_something(shot) || steady_clock::now() - started > seconds(15);
    stable = up && same_pixels(previous, shot) ? stable + 1 : 0;
    if (previous) g_object_unref(previous);
    previous = shot;
    if (stable >= 4) break;
  }
  if (!previous) return 1;
  GError* error = nullptr;
  if (!gdk_pixbuf_save(previous, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "ivz-screenshot: %s\n", error->message);
    return 1;
  }
  return stable >= 4 ? 0 : 3;  // 3: saved, but the screen never settled
}
