#pragma once
// What the definition commands share: the stores from the command services,
// and the reduction of store results to command answers.

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "command_api/command_call.hpp"
#include "command_api/command_result.hpp"
#include "storage/parser_state.hpp"
#include "storage/store_error.hpp"
#include "util/record.hpp"

namespace tarnwick::commands {

/// The definition stores, or the dispatcher's text for a state that was
/// never registered (start-up always registers it).
Result<const storage::ParserState*> parser_state(const command_api::CommandCall& call);

/// A list of records as a JSON array, each in its declared key order.
template <class T>
json::Answer to_array(const std::vector<T>& items) {
    return json::to_answer(items);
}

/// An object of one key holding a list of records ({"pipelines": [...]}).
template <class T>
json::Answer keyed_list(std::string_view key, const std::vector<T>& items) {
    json::ObjectText out;
    out.writer().key(key);
    json::write(out.writer(), items);
    return json::Answer::written(out.done());
}

/// A store's answer: the value as JSON, or the outermost message alone.
template <class T>
command_api::CommandResult store_answer(storage::StoreResult<T> result) {
    if (!result)
        return Err{result.error().message()};
    if constexpr (std::is_void_v<T>)
        return boost::json::value(nullptr);
    else
        return json::to_answer(*result);
}

}  // namespace tarnwick::commands
