#pragma once
// What the front end may call, written from the backend's own tables as a
// TypeScript module: every command of the command table with the keys and
// kinds of its arguments, every desktop service command, and the events the
// application menu's items send. The front end
// types its calls by it and its fake backend checks every call against it,
// so a renamed or removed command fails there; a test keeps the committed
// module equal to this text.

#include <string>
#include <string_view>

namespace tarnwick::lib {

/// The committed module's place, relative to the repository's root.
constexpr std::string_view backend_contract_path = "ui/stores/backend-contract.ts";

/// The module's text.
std::string backend_contract_typescript();

}  // namespace tarnwick::lib
