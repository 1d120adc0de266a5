// Turns the 32 by 32 icon file into the default window icon: its pixels as
// 8-bit RGBA, row by row (4096 bytes), in a generated source file. Fails
// (exit status 1) when the file is no 32 by 32 PNG.
//
//   window_icon_gen ICON.png OUT.cpp

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: window_icon_gen ICON.png OUT.cpp\n";
        return 2;
    }
    constexpr int kSize = 32;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(argv[1]);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_width(surface) != kSize ||
        cairo_image_surface_get_height(surface) != kSize) {
        std::cerr << "window_icon_gen: " << argv[1] << " is no " << kSize << " by " << kSize
                  << " PNG\n";
        cairo_surface_destroy(surface);
        return 1;
    }
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
    std::ostringstream out;
    out << "// Generated at build time from " << argv[1] << "; do not edit.\n"
        << "#include \"shell/window_icon.hpp\"\n\n"
        << "namespace tarnwick::shell {\n\n"
        << "const std::array<std::uint8_t, kWindowIconBytes> kWindowIconRgba = {\n";
    for (int y = 0; y < kSize; ++y) {
        out << "   ";
        for (int x = 0; x < kSize; ++x) {
            // Cairo keeps native-endian ARGB words with the colour premultiplied.
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, data + std::ptrdiff_t{y} * stride + std::ptrdiff_t{4} * x,
                        sizeof pixel);
            const std::uint32_t a = alpha ? pixel >> 24 : 0xff;
            std::uint32_t rgb[3] = {(pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff};
            for (auto& c : rgb)
                c = a == 0 ? 0 : (c * 255 + a / 2) / a;
            out << ' ' << rgb[0] << ',' << rgb[1] << ',' << rgb[2] << ',' << a << ',';
        }
        out << '\n';
    }
    out << "};\n\n}  // namespace tarnwick::shell\n";
    cairo_surface_destroy(surface);
    std::ofstream file(argv[2], std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
