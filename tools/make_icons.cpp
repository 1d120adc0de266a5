// Draws the program's logo (a dark navy disc with four rounded bars standing
// for log lines, the third one cyan; ui/static/logo.svg on a grid of 32) at
// the sizes the packaging settings name and writes the icon files:
//
//   32x32.png, 128x128.png, 128x128@2x.png (256 pixels), icon.ico (16 to 256
//   pixels) and icon.icns (16 to 1024 pixels); both containers hold PNGs.
//
//   make_icons OUT_DIR
//
// Run by hand when the logo changes; the files are committed under icons/.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

constexpr Rgb hex(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
}

constexpr Rgb kDisc = hex(0x1a1a2e);
constexpr Rgb kBar = hex(0x4a5568);
constexpr Rgb kLine = hex(0x22d3ee);

void draw_logo(cairo_t* cr, int size) {
    cairo_scale(cr, size / 32.0, size / 32.0);
    cairo_arc(cr, 16, 16, 16, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, kDisc.r, kDisc.g, kDisc.b);
    cairo_fill(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 3);
    const double ends[] = {24, 20, 26, 18};
    for (int i = 0; i < 4; ++i) {
        const Rgb c = i == 2 ? kLine : kBar;
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        const double y = 10 + 4 * i;
        cairo_move_to(cr, 8, y);
        cairo_line_to(cr, ends[i], y);
        cairo_stroke(cr);
    }
}

cairo_status_t append(void* out, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::string*>(out);
    bytes->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The logo as PNG bytes, `size` pixels square, on a transparent ground.
std::string png(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw_logo(cr, size);
    cairo_destroy(cr);
    std::string bytes;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &bytes);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write a PNG: " +
                                 std::string(cairo_status_to_string(status)));
    return bytes;
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put_be32(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A Windows icon: a directory of entries, each image a PNG.
std::string ico(const std::vector<int>& sizes) {
    std::vector<std::string> images;
    images.reserve(std::size(sizes));
    for (int size : sizes)
        images.push_back(png(size));
    std::string out;
    put_le(out, 0, 2);  // reserved
    put_le(out, 1, 2);  // an icon
    put_le(out, static_cast<std::uint32_t>(sizes.size()), 2);
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        put_le(out, size >= 256 ? 0 : static_cast<std::uint32_t>(size), 1);  // 0 is 256
        put_le(out, size >= 256 ? 0 : static_cast<std::uint32_t>(size), 1);
        put_le(out, 0, 1);   // no palette
        put_le(out, 0, 1);   // reserved
        put_le(out, 1, 2);   // colour planes
        put_le(out, 32, 2);  // bits per pixel
        put_le(out, static_cast<std::uint32_t>(images[i].size()), 4);
        put_le(out, offset, 4);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images)
        out += image;
    return out;
}

// A macOS icon: "icns", its length, then typed PNG elements.
std::string icns() {
    const std::pair<const char*, int> elements[] = {
        {"icp4", 16},  {"icp5", 32},  {"icp6", 64},   {"ic07", 128},
        {"ic08", 256}, {"ic09", 512}, {"ic10", 1024},
    };
    std::string body;
    for (const auto& [type, size] : elements) {
        const std::string image = png(size);
        body.append(type, 4);
        put_be32(body, static_cast<std::uint32_t>(image.size() + 8));
        body += image;
    }
    std::string out = "icns";
    put_be32(out, static_cast<std::uint32_t>(body.size() + 8));
    return out + body;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_icons OUT_DIR\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        write(dir / "32x32.png", png(32));
        write(dir / "128x128.png", png(128));
        write(dir / "128x128@2x.png", png(256));
        write(dir / "icon.ico", ico({16, 24, 32, 48, 64, 128, 256}));
        write(dir / "icon.icns", icns());
    } catch (const std::exception& e) {
        std::cerr << "make_icons: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
