/*
 * Computes the icon pixel by pixel: a white V on a red rounded square. The distance from each
 * pixel's centre to a shape becomes a coverage from 0 to 1; the V's coverage mixes the two
 * colours, and the square's becomes the alpha.
 */
#include "shell/default_icon.h"

#include <algorithm>
#include <cmath>

#include "shell/app_context.h"

namespace ivz {
namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kBackground{0.725, 0.110, 0.110};  // the pre-production red
constexpr Rgb kMark{1.0, 1.0, 1.0};

// Signed distance to a square of half-size `half` with corners of `radius`.
double rounded_square(double x, double y, double half, double radius) {
  // With half 15 and radius 6, the edge point (15, 0) gives qx = 6 and qy = -9, so the distance is
  // 6 + 0 - 6 = 0; the centre gives 0 - 9 - 6 = -15.
  const double qx = std::abs(x) - half + radius;
  const double qy = std::abs(y) - half + radius;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Clamping t keeps the nearest point on the segment, which gives the strokes round ends. The end
// points must differ, or the division is by zero.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Coverage of a shape from its signed distance, one pixel of anti-aliasing.
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

}  // namespace

std::vector<std::uint8_t> default_window_icon() {
  constexpr int n = kDefaultIconSize;
  std::vector<std::uint8_t> pixels(n * n * 4);
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      const double x = col + 0.5, y = row + 0.5;
      const double body = coverage(rounded_square(x - n / 2.0, y - n / 2.0, 15.0, 6.0));
      // A "V" of two strokes.
      const double stroke = std::min(segment_distance(x, y, 9.5, 8.5, 16.0, 23.5),
                                     segment_distance(x, y, 22.5, 8.5, 16.0, 23.5));
      // Subtracting 2 from the distance to the centre line makes each stroke 4 pixels wide.
      const double mark = coverage(stroke - 2.0);
      auto* p = &pixels[(row * n + col) * 4];
      const auto mix = [&](double back, double front) {
        return static_cast<std::uint8_t>(std::lround(255.0 * (back + (front - back) * mark)));
      };
      p[0] = mix(kBackground.r, kMark.r);
      p[1] = mix(kBackground.g, kMark.g);
      p[2] = mix(kBackground.b, kMark.b);
      // The colours are not multiplied by alpha, so the transparent corners still hold red.
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * body));
    }
  }
  return pixels;
}

}  // namespace ivz
