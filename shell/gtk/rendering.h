// How a view draws. WebKit composites a page with GL; on a machine without a
// GPU render node, GL is a software rasteriser running on the CPU, which adds
// about 200 ms before the first paint and a second GL stack's work to the web
// process, for nothing a page of forms and tables shows. There the view draws
// without compositing; with a GPU, WebKit's own choice stands.
//
// A view that automation drives composites everywhere: WebKit answers a
// screenshot after the view's next frame, and a view drawn without
// compositing makes one only when the page changes, so the shot of an idle
// page would never come. Nothing outside WebKit can ask that view for a frame
// without changing the page.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace ivz::gtk {

// Where the kernel lists the GPUs' render nodes (renderD128, ...).
inline const std::filesystem::path kRenderNodeDirectory = "/dev/dri";

// Whether `directory` lists at least one render node.
bool has_gpu_render_node(const std::filesystem::path& directory);

// Who drives the view: a person, or automation (WebDriver) that waits for its
// frames.
enum class ViewDriver { kPerson, kAutomation };

// Sets the view's hardware-acceleration policy from its driver and from what
// `directory` shows.
void choose_acceleration(WebKitSettings* settings, ViewDriver driver,
                         const std::filesystem::path& directory = kRenderNodeDirectory);

}  // namespace ivz::gtk
