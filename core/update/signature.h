#pragma once
// Signatures of update files in the minisign format: an Ed25519 signature of the file (or
// of its BLAKE2b-512 digest, the "prehashed" form), made with the project's secret key,
// and checked here against the public key built into the program.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace folvio {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// The key from the text of a minisign public key file (its comment line is optional);
// nullopt when the text holds no such key.
std::optional<PublicKey> parse_public_key(const QString& text);

// The public key this program was built with (the CMake option FOLVIO_UPDATE_PUBLIC_KEY);
// nullopt for a build without one, which checks updates by their published digest only.
std::optional<PublicKey> builtin_public_key();

// Checks that signature (the text of a .minisig file) signs the file at path with key, and
// that its trusted comment is signed too. Throws Error, in the user's words, when the
// signature is malformed, made with another key, or does not match the file.
void verify_signature(const QString& path, const QByteArray& signature, const PublicKey& key);

}  // namespace folvio
