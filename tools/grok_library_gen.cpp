// Build step: turns grok pattern files into a C++ table of the default grok
// definitions. Fails (exit status 1) when one of the required names is not
// defined, or when a kept definition refers to a name that is not.
//
//   grok_library_gen OUT.cpp NAMES.txt FILE...
//
// Later files override earlier ones for the same name, as do later lines.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool read_definitions(const std::string& path, std::map<std::string, std::string>& table) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "grok_library_gen: cannot read " << path << "\n";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        const auto space = t.find_first_of(" \t");
        if (space == std::string::npos)
            continue;
        table[t.substr(0, space)] = trim(t.substr(space));
    }
    return true;
}

std::vector<std::string> references(const std::string& expr) {
    std::vector<std::string> out;
    for (std::size_t i = expr.find("%{"); i != std::string::npos; i = expr.find("%{", i + 2)) {
        std::size_t j = i + 2;
        while (j < expr.size() &&
               (std::isalnum(static_cast<unsigned char>(expr[j])) || expr[j] == '_'))
            ++j;
        if (j > i + 2)
            out.push_back(expr.substr(i + 2, j - i - 2));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: grok_library_gen OUT.cpp NAMES.txt FILE...\n";
        return 2;
    }
    std::vector<std::string> names;
    {
        std::ifstream in(argv[2]);
        std::string line;
        while (std::getline(in, line))
            if (!trim(line).empty())
                names.push_back(trim(line));
    }
    std::map<std::string, std::string> table;
    for (int i = 3; i < argc; ++i)
        if (!read_definitions(argv[i], table))
            return 1;

    bool ok = true;
    std::map<std::string, std::string> kept;
    for (const auto& name : names) {
        auto it = table.find(name);
        if (it == table.end()) {
            std::cerr << "grok_library_gen: default grok name " << name << " is not defined\n";
            ok = false;
        } else {
            kept.insert(*it);
        }
    }
    for (const auto& [name, expr] : kept)
        for (const auto& ref : references(expr))
            if (!kept.count(ref)) {
                std::cerr << "grok_library_gen: " << name << " refers to undefined " << ref << "\n";
                ok = false;
            }
    if (!ok)
        return 1;

    std::ostringstream out;
    out << "// Generated at build time from the grok pattern files; do not edit.\n"
           "#include \"log_parser/grok_default_library.hpp\"\n\n"
           "namespace tarnwick::log_parser::grok {\n\n"
           "const DefaultDefinition kDefaultLibrary[] = {\n";
    for (const auto& [name, expr] : kept) {
        if (expr.find(")grok\"") != std::string::npos) {
            std::cerr << "grok_library_gen: " << name << " cannot be embedded\n";
            return 1;
        }
        out << "    {\"" << name << "\", R\"grok(" << expr << ")grok\"},\n";
    }
    out << "};\n\nconst std::size_t kDefaultLibrarySize = " << kept.size()
        << ";\n\n}  // namespace tarnwick::log_parser::grok\n";

    const std::string text = out.str();
    {
        std::ifstream existing(argv[1]);
        std::stringstream current;
        current << existing.rdbuf();
        if (existing && current.str() == text)
            return 0;  // keep the time stamp
    }
    std::ofstream file(argv[1]);
    file << text;
    return file ? 0 : 1;
}
