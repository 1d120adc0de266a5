/*
 * Reads typed values out of a call's JSON arguments. The strict readers return a value or an error
 * text naming the key and the command, while the lenient ones treat a missing key and a wrong type
 * alike. The window size and file dialog readers are built on these, the first failing on bad
 * input and the second falling back to defaults.
 */
#include "desktop/service_args.hpp"

namespace tarnwick::desktop {
namespace {

using boost::json::object;
using boost::json::value;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view what) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: expected " + std::string(what);
}

}  // namespace

Result<std::string_view, std::string> text_arg(const object& args, std::string_view key,
                                               std::string_view command) {
    const value* found = args.if_contains(key);
    if (found == nullptr || !found->is_string())
        return Err{invalid_args(key, command, "a string")};
    // The view points into args, so it is valid only as long as that object is alive and
    // unchanged.
    return std::string_view(found->get_string());
}

std::optional<std::string_view> optional_text(const object& args, std::string_view key) {
    const value* found = args.if_contains(key);
    if (found == nullptr || !found->is_string())
        return std::nullopt;
    return std::string_view(found->get_string());
}

Result<double, std::string> number_arg(const object& args, std::string_view key,
                                       std::string_view command) {
    const value* found = args.if_contains(key);
    if (found == nullptr || !found->is_number())
        return Err{invalid_args(key, command, "a number")};
    // Integers and fractions are both accepted, and a large integer may be rounded on its way to a
    // double.
    return found->to_number<double>();
}

Result<std::uint64_t, std::string> id_arg(const object& args, std::string_view key,
                                          std::string_view command) {
    TARNWICK_TRY_ASSIGN(double number, number_arg(args, key, command));
    // The range is tested before the cast, because converting a negative or too large double to an
    // unsigned integer is undefined.
    if (number < 0 || number > 9007199254740991.0)
        return Err{invalid_args(key, command, "an id")};
    return static_cast<std::uint64_t>(number);
}

bool flag_arg(const object& args, std::string_view key) {
    const value* found = args.if_contains(key);
    return found != nullptr && found->is_bool() && found->get_bool();
}

Result<std::optional<WindowSize>, std::string> requested_window_size(const object& args,
                                                                     std::string_view command) {
    const value* size = args.if_contains("value");
    // A "value" that is not an object is passed over, and the dimensions are then looked for in
    // the arguments themselves.
    const object* dims = size != nullptr && size->is_object() ? &size->get_object() : &args;
    // Both results are kept unjudged at first, since a missing width is not an error when the
    // minimum is being lifted.
    auto width = number_arg(*dims, "width", command);
    auto height = number_arg(*dims, "height", command);
    // {"value": null} lifts the minimum for set_min_size; for set_size the same arguments go on to
    // the error about width. With no "value" but a width in the arguments, the dimensions are used
    // as usual.
    if (command == "set_min_size" && (size == nullptr || size->is_null()) && !width)
        return std::optional<WindowSize>{};
    if (!width)
        return Err{std::move(width).error()};
    if (!height)
        return Err{std::move(height).error()};
    // The limits keep the casts to int in range; the casts drop a fraction, so 800.6 becomes 800.
    if (*width < 0 || *height < 0 || *width > 100000 || *height > 100000)
        return Err{std::string("invalid size")};
    return std::optional<WindowSize>{
        WindowSize{static_cast<int>(*width), static_cast<int>(*height)}};
}

// This reader cannot fail: an option of the wrong type counts as not given.
FileDialogRequest file_dialog_request(const object& args, std::string_view command) {
    FileDialogRequest request;
    request.title = std::string(optional_text(args, "title").value_or(""));
    request.save = command == "save";
    request.directory = flag_arg(args, "directory");
    request.multiple = !request.save && flag_arg(args, "multiple");
    if (auto path = optional_text(args, "defaultPath"))
        request.default_path = std::string(*path);
    if (const value* filters = args.if_contains("filters"); filters && filters->is_array()) {
        for (const auto& entry : filters->get_array()) {
            // An entry that is no object is skipped, but a filter without usable extensions is
            // kept with an empty pattern list.
            if (!entry.is_object())
                continue;
            FileFilter filter;
            filter.name = std::string(optional_text(entry.get_object(), "name").value_or(""));
            if (const value* extensions = entry.get_object().if_contains("extensions");
                extensions && extensions->is_array()) {
                for (const auto& extension : extensions->get_array()) {
                    // "png" becomes "*.png"; anything but a string is dropped.
                    if (extension.is_string())
                        filter.patterns.push_back("*." + std::string(extension.get_string()));
                }
            }
            request.filters.push_back(std::move(filter));
        }
    }
    return request;
}

}  // namespace tarnwick::desktop
