#include "log_parser/processor.hpp"

namespace tarnwick::log_parser {

std::string_view processor_type(const ProcessorConfig& config) {
    return json::InternallyTagged<ProcessorConfig>::names[config.index()];
}

LogProcessorSummary LogProcessorSummary::from(const LogProcessor& processor) {
    return {processor.id,          processor.name,
            processor.description, std::string(log_parser::processor_type(processor.config)),
            processor.is_built_in, processor.last_used_at};
}

}  // namespace tarnwick::log_parser
