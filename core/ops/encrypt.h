#pragma once
// Encrypt and decrypt: a copy of a whole PDF with passwords added, or with its encryption
// removed. Passwords are only passed to qpdf: never stored, logged or put into messages.

#include <QString>

namespace folvio {

struct PdfState {
    int pages = -1;  // -1 when the pages cannot be counted without a password
    bool encrypted = false;
};

// What a page shows about a file it loads: its page count and whether it is encrypted.
// A file that needs a password is reported as encrypted with an unknown page count.
// Throws Error for a file that cannot be read at all.
PdfState probe_pdf(const QString& path);

// Writes a copy of the whole input (pages, outline, form, metadata) to output, encrypted
// with AES-256 (security handler revision 6) and every permission granted. The user
// password opens the file; an empty one stands for the owner password, so that the result
// always asks for a password. input_password opens an input that is itself encrypted.
// Throws Error for an empty owner password, an unreadable input (PasswordError when it needs
// a password that was not given) or a failed write.
void encrypt_pdf(const QString& input, const QString& output, const QString& owner_password, const QString& user_password = {},
                 const QString& input_password = {});

// Writes a copy of the whole input without encryption. An encrypted input is opened with
// the password, which may be its user or its owner password; an input that is not encrypted
// is copied whatever the password. Throws qpdf::PasswordError when the password opens
// neither, Error for an unreadable input or a failed write.
void decrypt_pdf(const QString& input, const QString& output, const QString& password);

}  // namespace folvio
