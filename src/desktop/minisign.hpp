#pragma once
// Signatures in minisign's format, checked with Ed25519 through libsodium: a
// public key (the key file's comment line and key line) and a signature file
// (a signature of the data, or of its BLAKE2b-512 hash, and a second
// signature over the first and its trusted comment). Both arrive as base64
// of their file text, as the update configuration and manifest carry them.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnwick::desktop {

struct MinisignPublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
    /// "ED": the signature is over the data's BLAKE2b-512 hash; "Ed": over the data.
    bool prehashed = true;
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

/// Base64 of the key file's text; fails with "invalid update public key: …".
Result<MinisignPublicKey> read_minisign_public_key(std::string_view base64_text);
/// Base64 of the signature file's text; fails with "invalid update signature: …".
Result<MinisignSignature> read_minisign_signature(std::string_view base64_text);

/// Checks the file's content; a file larger than `max_bytes` is refused.
/// The error says why ("the signature does not match the update package", …).
Result<void> verify_minisign_file(const std::filesystem::path& file,
                                  const MinisignSignature& signature, const MinisignPublicKey& key,
                                  std::uint64_t max_bytes);

}  // namespace tarnwick::desktop
