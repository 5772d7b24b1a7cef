/*
 * Copies a whole PDF with AES-256 passwords added or with its encryption removed, and probes a
 * file's page count and encryption. Each writer opens its input through qpdf::Document, refuses a
 * document without pages, writes through an OutputFile with WriteOptions for the job, and commits
 * only once the write has returned.
 */
#include "core/ops/encrypt.h"
#include "core/settings/i18n.h"

#include "core/error.h"
#include "core/output.h"
#include "core/qpdf/document.h"

namespace folvio {

PdfState probe_pdf(const QString& path)
{
    const WorkingOn working_on(path);
    try {
        const qpdf::Document doc = qpdf::Document::open(path);
        return {doc.page_count(), doc.is_encrypted()};
    } catch (const qpdf::PasswordError&) {
        // A file that needs a password gives the same -1 page count that PdfState starts with.
        return {-1, true};
    }
}

void encrypt_pdf(const QString& input, const QString& output, const QString& owner_password, const QString& user_password,
                 const QString& input_password)
{
    const WorkingOn working_on(input);
    // Checked before the input is opened, so an empty owner password fails without reading the
    // file.
    if (owner_password.isEmpty())
        throw Error(t(QStringLiteral("tool.encrypt.owner_needed")));
    const qpdf::Document doc = qpdf::Document::open(input, input_password);
    if (doc.page_count() == 0)
        throw OpenError(OpenProblem::NoPages, input);
    OutputFile out(output, {input});
    qpdf::WriteOptions options;
    options.encryption = qpdf::Encryption::Aes256;
    options.owner_password = owner_password;
    // An empty user password becomes the owner password, so the result always asks for a password.
    options.user_password = user_password.isEmpty() ? owner_password : user_password;
    doc.write(out, options);
    out.commit();
}

void decrypt_pdf(const QString& input, const QString& output, const QString& password)
{
    const WorkingOn working_on(input);
    const qpdf::Document doc = qpdf::Document::open(input, password);
    if (doc.page_count() == 0)
        throw OpenError(OpenProblem::NoPages, input);
    OutputFile out(output, {input});
    qpdf::WriteOptions options;
    options.encryption = qpdf::Encryption::None;
    options.preserve_encryption = false;
    doc.write(out, options);
    out.commit();
}

}  // namespace folvio
