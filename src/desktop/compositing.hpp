#pragma once
// Whether the web view composites its page with the GPU. Without a GPU, Mesa's
// software rasteriser does the compositing on WebKit's threads: it costs about
// twice the processor time of drawing without compositing, draws fewer frames
// of a busy page, and is where the web process was seen to crash. So without
// a GPU the window draws without compositing.

#include <filesystem>

namespace tarnwick::desktop {

/// A GPU is present when the kernel offers a DRM render node ("renderD128", ...).
bool gpu_present(const std::filesystem::path& dri = "/dev/dri");

/// Whether the web view should never composite: no GPU, and WebKit's own
/// switch for compositing (the value of WEBKIT_FORCE_COMPOSITING_MODE, null
/// when unset) not turned on, for it wins.
bool draw_without_compositing(bool gpu, const char* force_compositing);

}  // namespace tarnwick::desktop
