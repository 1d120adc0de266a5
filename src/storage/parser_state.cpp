/*
 * Opens the four definition stores one after another from the same options and collects their
 * shared handles in one ParserState.
 */
#include "storage/parser_state.hpp"

namespace tarnwick::storage {

namespace {

template <class Store>
StoreResult<std::shared_ptr<Store>> open_one(const StoreOptions& options, const char* what) {
    auto store = Store::open(options);
    // The store's own error becomes the cause beneath `what`, so chain_text() reads "failed to
    // initialize pattern store: " followed by the store's message, while message() gives only
    // `what`.
    if (!store)
        return Err{StoreError(what, std::move(store).error())};
    return std::move(*store);
}

}  // namespace

StoreResult<ParserState> open_parser_state(const StoreOptions& options) {
    ParserState state;
    TARNWICK_TRY_ASSIGN(state.patterns,
                        open_one<PatternStore>(options, "failed to initialize pattern store"));
    TARNWICK_TRY_ASSIGN(state.processors,
                        open_one<ProcessorStore>(options, "failed to initialize processor store"));
    TARNWICK_TRY_ASSIGN(state.pipelines,
                        open_one<PipelineStore>(options, "failed to initialize pipeline store"));
    TARNWICK_TRY_ASSIGN(
        state.grok_library,
        open_one<GrokLibraryStore>(options, "failed to initialize grok library store"));
    return state;
}

}  // namespace tarnwick::storage
