#pragma once
// The error of a definition store: a message and an optional chain of causes
// (an operating-system or JSON error). Commands show the outermost message;
// start-up shows the whole chain.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace tarnwick::storage {

class StoreError {
  public:
    StoreError() = default;
    explicit StoreError(std::string message) : message_(std::move(message)) {}
    StoreError(std::string message, StoreError cause)
        : message_(std::move(message)),
          cause_(std::make_shared<const StoreError>(std::move(cause))) {}

    /// A message with an operating-system error beneath it.
    static StoreError os(std::string message, std::error_code code);
    /// `message` followed by the quoted form of `path`.
    static StoreError at_path(std::string_view message, const std::filesystem::path& path,
                              std::error_code code);

    /// The outermost message: what commands answer with.
    const std::string& message() const { return message_; }
    const StoreError* cause() const { return cause_.get(); }
    /// Every message of the chain, outermost first, joined by ": ".
    std::string chain_text() const;

  private:
    std::string message_;
    std::shared_ptr<const StoreError> cause_;
};

template <class T>
using StoreResult = Result<T, StoreError>;

/// A path in double quotes, with backslashes, quotes and control characters
/// escaped and bytes that are not UTF-8 written as \xNN.
std::string quote_path(const std::filesystem::path& path);

}  // namespace tarnwick::storage
