#pragma once
// What every command answers: its value as JSON, or its error text. A typed
// record answers through `json::to_answer`, so that its keys reach the front
// end in their declared order; a generic value keeps its keys sorted.

#include <boost/json/value.hpp>
#include <functional>
#include <string>

#include "util/json_answer.hpp"
#include "util/result.hpp"

namespace tarnwick::command_api {

using CommandResult = tarnwick::Result<json::Answer, std::string>;
using ReplyFn = std::function<void(CommandResult)>;

/// How a body that finishes after it has returned answers its call: exactly
/// once, from any thread. Such a body takes it as its second parameter and
/// returns nothing; only asynchronous commands have one.
using Answer = ReplyFn;

/// A command whose only answer is success: null, or the failure's text.
inline CommandResult null_or(Result<void> outcome) {
    if (!outcome)
        return Err{std::move(outcome).error()};
    return boost::json::value(nullptr);
}

}  // namespace tarnwick::command_api
