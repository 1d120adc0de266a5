/*
 * The constructor makes the keys and a random key id, and public_key() and sign() then reuse them
 * unchanged, so everything one object produces belongs together. sign() signs twice: first the
 * data or its digest, then that signature joined with the trusted comment. The binary parts are
 * base64 lines inside a small text file, and that whole text is base64-encoded once more.
 */
#pragma once
// A minisign key pair made for one test, and signature files written with
// it, in the base64 form the update configuration and manifest carry.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace tarnwick::testing {

inline std::string base64(std::string_view bytes) {
    // The computed length includes the terminating zero, which the encoder also writes: 3 bytes
    // need 5 characters here, and 4 remain after the resize.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

class MinisignSigner {
  public:
    // Prehashed signs a BLAKE2b digest of the data, Legacy the data itself. The signature line
    // marks them "ED" and "Ed", so a reader can tell which check to make.
    enum class Form { Prehashed, Legacy };

    MinisignSigner() {
        // Must come before the other libsodium calls. It returns 1 when the library is already set
        // up, so only a negative value is a failure and several signers can exist in one process.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium");
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
        randombytes_buf(key_id_.data(), key_id_.size());
    }

    /// Base64 of the public key file's text.
    std::string public_key() const {
        // 2 + 8 + 32 = 42 bytes: algorithm mark, key id, public key. The mark is "Ed" here for
        // both forms; only the signature's mark changes.
        const std::string line = base64(std::string("Ed") + bytes(key_id_) + bytes(public_key_));
        return base64("untrusted comment: minisign public key\n" + line + "\n");
    }

    /// Base64 of the signature file's text for `data`.
    std::string sign(std::string_view data, Form form = Form::Prehashed,
                     std::string trusted_comment = "timestamp:1700000000\tfile:tarnwick") const {
        std::array<unsigned char, 64> signature{};
        if (form == Form::Prehashed) {
            std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
            // The null key of length 0 makes this a plain hash without a key, over the full 64
            // bytes the digest array holds.
            crypto_generichash(digest.data(), digest.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(),
                                 secret_key_.data());
        } else {
            crypto_sign_detached(signature.data(), nullptr,
                                 reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                 secret_key_.data());
        }
        // The second signature covers the 64 raw signature bytes and the comment's text without
        // its "trusted comment: " label. Changing the comment therefore invalidates it, even when
        // the data's own signature still holds.
        const std::string global_message = bytes(signature) + trusted_comment;
        std::array<unsigned char, 64> global{};
        crypto_sign_detached(global.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(global_message.data()),
                             global_message.size(), secret_key_.data());
        const std::string algorithm = form == Form::Prehashed ? "ED" : "Ed";
        // The comment takes up one line of the file, so it must not contain a newline. The
        // signature line holds 2 + 8 + 64 = 74 bytes, with the same key id as the public key.
        return base64("untrusted comment: signature from minisign secret key\n" +
                      base64(algorithm + bytes(key_id_) + bytes(signature)) + "\n" +
                      "trusted comment: " + trusted_comment + "\n" + base64(bytes(global)) + "\n");
    }

  private:
    // Passes the length explicitly, because keys and signatures can contain zero bytes that would
    // otherwise cut the string short.
    template <std::size_t N>
    static std::string bytes(const std::array<unsigned char, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
    std::array<unsigned char, 8> key_id_{};
};

}  // namespace tarnwick::testing
