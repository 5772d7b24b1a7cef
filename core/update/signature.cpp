/*
 * Checks update files against minisign signatures with libsodium. parse_public_key takes the key
 * id and key from a key file's base64 payload, and builtin_public_key parses the key compiled in.
 * verify_signature splits the .minisig text into signature line, trusted comment and global
 * signature, checks the key id, verifies the file (streamed through BLAKE2b when prehashed, read
 * whole otherwise), then verifies the global signature over signature and comment; every refusal
 * throws Error with a translated text.
 */
#include "core/update/signature.h"

#include "core/error.h"
#include "core/settings/i18n.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <cstring>

namespace folvio {

namespace {

// The base64 payload of the first line of text that is not a comment.
QByteArray payload(const QByteArray& text, int skip_lines = 0)
{
    // seen counts the payload lines passed so far; a caller can skip the first skip_lines of them,
    // and the shown callers take the first.
    int seen = 0;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith("untrusted comment:"))
            continue;
        if (seen++ < skip_lines)
            continue;
        // With AbortOnBase64DecodingErrors a malformed line decodes to an empty array, which the
        // caller's size check then rejects.
        return QByteArray::fromBase64(line, QByteArray::AbortOnBase64DecodingErrors);
    }
    return {};
}

[[noreturn]] void refuse(const char* key)
{
    throw Error(t(QString::fromLatin1(key)));
}

}  // namespace

std::optional<PublicKey> parse_public_key(const QString& text)
{
    const QByteArray bytes = payload(text.toUtf8());
    // 42 bytes = 2 for the algorithm marker, 8 for the key id and 32 for the Ed25519 key; a
    // missing or undecodable payload is empty and fails here too.
    if (bytes.size() != 42 || !bytes.startsWith("Ed"))
        return std::nullopt;
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes.constData() + 2, 8);
    std::memcpy(key.key.data(), bytes.constData() + 10, 32);
    return key;
}

std::optional<PublicKey> builtin_public_key()
{
#ifdef FOLVIO_UPDATE_PUBLIC_KEY
    return parse_public_key(QStringLiteral(FOLVIO_UPDATE_PUBLIC_KEY));
#else
    return std::nullopt;
#endif
}

void verify_signature(const QString& path, const QByteArray& signature, const PublicKey& key)
{
    if (sodium_init() < 0)
        throw Error(t(QStringLiteral("update.signature_bad")), QStringLiteral("the signature library cannot start"));
    // Line 1: algorithm, key id and signature; then the trusted comment and its signature.
    QByteArray sig_line;
    QByteArray trusted_comment;
    QByteArray global;
    {
        const QList<QByteArray> lines = signature.split('\n');
        QList<QByteArray> rest;
        for (const QByteArray& raw : lines) {
            // Only a trailing CR is cut, so CRLF files parse while the trusted comment keeps the
            // other bytes that were signed.
            const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
            if (!line.trimmed().isEmpty() && !line.startsWith("untrusted comment:"))
                rest << line;
        }
        // With empty and untrusted-comment lines gone, rest[0] is the signature line, rest[1] the
        // trusted comment and rest[2] its signature; later lines are ignored.
        if (rest.size() < 3 || !rest[1].startsWith("trusted comment: "))
            refuse("update.signature_bad");
        sig_line = QByteArray::fromBase64(rest[0].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        trusted_comment = rest[1].mid(int(std::strlen("trusted comment: ")));
        global = QByteArray::fromBase64(rest[2].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    }
    // 74 = 2 marker bytes + 8 key-id bytes + 64 signature bytes; the global signature is a bare
    // 64-byte signature.
    if (sig_line.size() != 74 || global.size() != crypto_sign_BYTES)
        refuse("update.signature_bad");
    const bool prehashed = sig_line.startsWith("ED");
    if (!prehashed && !sig_line.startsWith("Ed"))
        refuse("update.signature_bad");
    // The key id is compared before the file is opened, and a mismatch gets its own message.
    if (std::memcmp(sig_line.constData() + 2, key.key_id.data(), 8) != 0)
        refuse("update.signature_other_key");
    const auto* sig = reinterpret_cast<const unsigned char*>(sig_line.constData() + 10);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(file_problem_text(FileProblem::CannotRead, path, file.errorString()));
    bool valid = false;
    if (prehashed) {
        crypto_generichash_state state;
        // Unkeyed BLAKE2b with its largest output, 64 bytes, which is what the prehashed form
        // signs.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 16);
            // An empty chunk with a device error stops with a read error instead of verifying a
            // partly read file.
            if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
                throw Error(file_problem_text(FileProblem::CannotRead, path, file.errorString()));
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()), size_t(chunk.size()));
        }
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, digest, sizeof digest);
        valid = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data()) == 0;
    } else {
        // The legacy form signs the whole file: it is read into memory (update files are
        // small, and their size is capped before this).
        const QByteArray all = file.readAll();
        valid = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(all.constData()), size_t(all.size()),
                                            key.key.data()) == 0;
    }
    if (!valid)
        refuse("update.signature_mismatch");
    // The trusted comment is bound to the signature.
    QByteArray signed_comment(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
    signed_comment += trusted_comment;
    // The global signature covers the 64 signature bytes followed by the trusted comment, so an
    // altered comment, or one paired with another file's signature, fails here.
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.constData()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.constData()), size_t(signed_comment.size()),
                                    key.key.data()) != 0)
        refuse("update.signature_mismatch");
}

}  // namespace folvio
