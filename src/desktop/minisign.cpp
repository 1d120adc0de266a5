/*
 * Decodes a minisign public key and signature from text encoded twice, base64 of a file whose own
 * lines hold base64 again, and checks a package file against them. Both readers decode the outer
 * text, split it into lines and copy the decoded key or signature lines into fixed-size fields, so
 * the verifier gets lengths that are already settled. The verifier compares key ids, reads the
 * file once, then checks two signatures with the same key: first the one over the file, then the
 * one that covers the trusted comment.
 */
#include "desktop/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace tarnwick::desktop {

namespace {

// The static runs sodium_init once per process, so a failed start is remembered and not tried
// again. A result of 1 means the library was already running, which counts as ready.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Base64 turns four characters into at most three bytes, so a buffer as long as the text is large
// enough. The null end pointer makes libsodium refuse input it cannot read to the end, while line
// ends, spaces and tabs are skipped. Empty text decodes to an empty string.
Result<std::string> from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), " \r\n\t", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return Err{std::string("not base64")};
    out.resize(length);
    return out;
}

/// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b": a final line end adds no empty line, but an empty line in the middle is kept.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end belongs to the prefix, because the prefix's length is what gets cut off to
// obtain the signed comment text.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view base64_text) {
    auto fail = [](std::string_view why) {
        return Err{"invalid update public key: " + std::string(why)};
    };
    auto text = from_base64(base64_text);
    if (!text)
        return fail(text.error());
    // The key line is the one that is no comment.
    std::string_view key_line;
    for (auto line : lines_of(*text))
        if (!line.empty() && !line.starts_with(kUntrusted)) {
            key_line = line;
            break;
        }
    // If there were only comments, key_line is still empty here; it decodes to no bytes and fails
    // the length check below.
    auto raw = from_base64(key_line);
    if (!raw)
        return fail("the key line is " + raw.error());
    // 42 bytes are the 2-byte algorithm, the 8-byte key id and the 32-byte key, which gives the
    // offsets 2 and 10 below.
    if (raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return fail("not an Ed25519 minisign key");
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view base64_text) {
    auto fail = [](std::string_view why) {
        return Err{"invalid update signature: " + std::string(why)};
    };
    auto text = from_base64(base64_text);
    if (!text)
        return fail(text.error());
    const auto lines = lines_of(*text);
    // The order is fixed: untrusted comment, signature, trusted comment, global signature. Lines
    // after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return fail("not a minisign signature file");
    auto raw = from_base64(lines[1]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!raw || raw->size() != 74)
        return fail("the signature line is malformed");
    MinisignSignature sig;
    if (raw->compare(0, 2, "ED") == 0)
        sig.prehashed = true;
    else if (raw->compare(0, 2, "Ed") == 0)
        sig.prehashed = false;
    else
        return fail("an unknown signature algorithm");
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    // The comment must stay byte for byte as it was, since the global signature covers it.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = from_base64(lines[3]);
    if (!global || global->size() != 64)
        return fail("the trusted comment's signature is malformed");
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

Result<void> verify_minisign_file(const std::filesystem::path& file,
                                  const MinisignSignature& signature, const MinisignPublicKey& key,
                                  std::uint64_t max_bytes) {
    if (!sodium_ready())
        return Err{std::string("the signature library could not start")};
    // The ids only give an early and clearer error; the signatures decide whether the package is
    // accepted.
    if (signature.key_id != key.key_id)
        return Err{std::string("the update package was signed with another key")};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Err{"cannot read the update package " + file.string()};

    // The prehashed form is read in pieces; the other needs the whole data.
    std::vector<unsigned char> data;
    crypto_generichash_state hash;
    crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> chunk(1 << 16);
    std::uint64_t total = 0;
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // tells how many bytes arrived. A file of 100000 bytes comes as 65536 and then 34464.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        total += n;
        // Checked before the piece is hashed or stored, so the whole-data form never buffers more
        // than max_bytes. A file of exactly max_bytes passes.
        if (total > max_bytes)
            return Err{std::string("the update package is larger than allowed")};
        const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
        if (signature.prehashed)
            crypto_generichash_update(&hash, bytes, n);
        else
            data.insert(data.end(), bytes, bytes + n);
    }
    // Reaching the end of the file is normal; bad() singles out a real read error, which would
    // otherwise show up as a signature mismatch.
    if (in.bad())
        return Err{"cannot read the update package " + file.string()};
    int verified;
    if (signature.prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_final(&hash, digest.data(), digest.size());
        verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(),
                                               digest.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                               key.key.data());
    }
    if (verified != 0)
        return Err{std::string("the signature does not match the update package")};

    // The trusted comment is signed together with the signature.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0)
        return Err{std::string("the signature's trusted comment has been altered")};
    return ok;
}

}  // namespace tarnwick::desktop
