#pragma once
// Putting a found format to work on a tab: a processor becomes a stored
// one-step pipeline template, or a stored template is taken as it is; either
// is set as the tab's pipeline and the tab's stored logs are parsed again.

#include <string>
#include <vector>

#include "command_api/command_services.hpp"
#include "storage/parser_state.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace tarnwick::commands::auto_detect {

/// What the detection steps reach of the application.
struct DetectionServices {
    command_api::TabManagerSlot tab_manager;
    event::EventSink* events = nullptr;
    const storage::ParserState* parsers = nullptr;
};

/// Saves "<name> Pipeline" with one step on the processor (marked
/// auto-detected, the samples as its samples), sets it on the tab and
/// re-parses the tab. The id of the new template. A template stays stored
/// when a later step fails.
Result<Uuid> apply_pipeline_to_tab(const DetectionServices& services, const std::string& tab_id,
                                   const Uuid& processor_id, const std::string& processor_name,
                                   const std::vector<std::string>& samples);

/// Sets the stored template `pipeline_id` on the tab and re-parses it.
Result<void> apply_existing_pipeline_to_tab(const DetectionServices& services,
                                            const std::string& tab_id, const Uuid& pipeline_id);

}  // namespace tarnwick::commands::auto_detect
