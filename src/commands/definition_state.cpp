/*
 * Turns the call's optional pointer to the definition stores into a result, so commands can stop
 * early when it is null.
 */
#include "commands/definition_state.hpp"

namespace tarnwick::commands {

Result<const storage::ParserState*> parser_state(const command_api::CommandCall& call) {
    if (!call.services.parser_state)
        return Err{"state not managed for field `parserState` on command `" +
                   std::string(call.name) + "`"};
    return call.services.parser_state;
}

}  // namespace tarnwick::commands
