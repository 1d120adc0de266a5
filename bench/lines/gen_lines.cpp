// Writes varied log lines, one per line, for the end-to-end driver and the
// peer's intake script: `tarnwick_gen_lines json|nginx COUNT [SEED] > FILE`.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "varied_lines.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s json|nginx COUNT [SEED]\n", argv[0]);
        return 2;
    }
    const std::string_view kind = argv[1];
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (kind != "json" && kind != "nginx") {
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    const tarnwick::bench::VariedLines lines(seed);
    std::string out;
    for (std::uint64_t n = 0; n < count; ++n) {
        out += kind == "json" ? lines.json(n) : lines.nginx(n);
        out.push_back('\n');
        if (out.size() > (1U << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
