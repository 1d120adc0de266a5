#pragma once
// The arguments of the desktop services: the checks a call's arguments pass
// before a handler runs, with the texts a page gets when they fail, and the
// readers of the structured ones (window sizes, file dialogs).

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::desktop {

Result<std::string_view, std::string> text_arg(const boost::json::object& args,
                                               std::string_view key, std::string_view command);
/// A string, or nothing when the key is missing or holds something else.
std::optional<std::string_view> optional_text(const boost::json::object& args,
                                              std::string_view key);
Result<double, std::string> number_arg(const boost::json::object& args, std::string_view key,
                                       std::string_view command);
/// A number that a page can hold exactly as an id: 0 to 2^53 - 1.
Result<std::uint64_t, std::string> id_arg(const boost::json::object& args, std::string_view key,
                                          std::string_view command);
/// True only for a boolean true.
bool flag_arg(const boost::json::object& args, std::string_view key);

struct WindowSize {
    int width = 0;
    int height = 0;
};
/// The size of "set_size" and "set_min_size": {"width", "height"}, either as
/// the arguments or under "value". Nothing: "set_min_size" with a null or
/// missing "value" lifts the minimum.
Result<std::optional<WindowSize>, std::string> requested_window_size(
    const boost::json::object& args, std::string_view command);

struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;  // "*.<extension>"
};
/// What an "open" or "save" dialog was asked for; every option may be missing.
struct FileDialogRequest {
    std::string title;
    bool save = false;
    bool directory = false;
    bool multiple = false;  // never for a save dialog
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
};
FileDialogRequest file_dialog_request(const boost::json::object& args, std::string_view command);

}  // namespace tarnwick::desktop
