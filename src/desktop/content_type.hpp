#pragma once
// The content type a served front-end file is answered with.

#include <span>
#include <string_view>

namespace tarnwick::desktop {

/// A file whose bytes reveal an image type gets that type (except ".svg"
/// files); otherwise the extension decides, and unknown ones are HTML.
std::string_view content_type_for(std::string_view path, std::span<const unsigned char> bytes);

}  // namespace tarnwick::desktop
