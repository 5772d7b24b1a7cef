#pragma once
// Reading and writing whole PDF files with qpdf: open (with a password), page count,
// encryption state, new documents built from pages of others, writing with structural
// options and encryption.
//
// qpdf's exceptions never leave this layer: every function here throws folvio::EngineError
// (plain words, qpdf's message as detail), or PasswordError when a password does not open a file. A Document is
// used on one thread at a time; distinct Documents may be used on distinct threads.

#include "core/error.h"
#include "core/open.h"
#include "core/repair.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPDF;

namespace folvio {
class OutputFile;
}

namespace folvio::qpdf {

// The password does not open the file (core/error.h), as this layer has always named it.
using PasswordError = folvio::PasswordError;

enum class Encryption {
    None,
    Rc4_40,   // revision 2
    Rc4_128,  // revision 3
    Aes128,   // revision 4
    Aes256,   // revision 6
};

class Document;

struct WriteOptions {
    bool object_streams = false;       // pack objects into object streams
    bool compress = true;              // compress uncompressed streams with Flate
    bool recompress_flate = false;     // also recompress streams that are Flate already
    bool linearize = false;            // fast web view
    bool preserve_encryption = false;  // keep the encryption of the opened file (when
                                       // `encryption` is None)
    Encryption encryption = Encryption::None;
    // With encryption None: encrypt as this document is encrypted (same method, passwords
    // and permissions, the owner password kept without being known); nothing when it is not
    // encrypted. It may be the document written. It must stay open until the write ends.
    const Document* encryption_of = nullptr;
    QString user_password;   // with encryption: the password that opens the file
    QString owner_password;  // with encryption: the password that grants all rights
    // Whether to note the inputs whose damaged content goes into the file as it is (damage.h).
    // Off only where the caller checks the pages it copies itself, once for many files.
    bool check_content = true;
};

class Document {
public:
    // Opens path by the open sequence of core/open.h; an empty password tries the one
    // remembered for path, else the empty user password. Throws PasswordError for
    // a missing or wrong password, OpenError for an empty file, a file that is not a PDF or
    // a PDF qpdf cannot read (qpdf's text as detail), folvio::Error for a missing file.
    // When qpdf cannot read the file, or finds no page in it, but MuPDF reads its pages, the
    // document is read from MuPDF's repaired copy (repair.h): repaired() is then true and the
    // path is still the user's file.
    static Document open(const QString& path, const QString& password = {}, Repair repair = Repair::Allowed);
    // The same by the whole open sequence of core/open.h (asking, checks).
    static Document open(const QString& path, const OpenRequest& request);
    // A new document without pages.
    static Document create();

    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    ~Document();

    // The path the document was opened from; empty for created documents.
    const QString& path() const { return path_; }
    // True when the document is read from a copy that MuPDF repaired.
    bool repaired() const { return repaired_; }
    bool is_encrypted() const;
    int page_count() const;
    // The protection as the file states it: the security handler's revision, method, key
    // length, permissions, password checks and the file identifier they are bound to. Empty
    // for a document without encryption. Two files with the same protection open with the
    // same passwords and grant the same permissions.
    QByteArray protection() const;

    // Writes the document to path: to a new file beside it that then replaces it, so a failed
    // write leaves nothing behind and path may be the file of this document or a source.
    void write(const QString& path, const WriteOptions& options = {}) const;
    // Writes into the output's own private file (no second temporary file and sync); the
    // output's commit puts it in place.
    void write(OutputFile& output, const WriteOptions& options = {}) const;

    // The qpdf object, for operations built on top of this layer (wrap their qpdf calls in
    // guard()).
    QPDF& qpdf() const { return *qpdf_; }

private:
    Document(std::shared_ptr<QPDF> qpdf, QString path);
    // The document read from a copy that MuPDF repaired of the file at path; keep holds the
    // copy.
    static Document repaired_from(std::shared_ptr<QPDF> pdf, std::shared_ptr<const void> keep, const QString& path);
    friend struct QpdfEngine;

    // The raw copy of page dictionaries under copy_pages (copy_pages.h), the one way pages
    // enter a document: appends pages of source (zero-based indices, any order, repetitions
    // allowed) at the end; the source stays open inside this document until it is
    // destroyed. Throws for an index outside the source's pages.
    void append_pages(const Document& source, const QList<int>& indices);
    friend void copy_pages(Document& target, const Document& source, const QList<int>& indices);
    friend void release(Document&& doc);

    std::shared_ptr<QPDF> qpdf_;
    QString path_;
    bool repaired_ = false;
    // Documents whose pages were copied in: qpdf reads their objects only while writing.
    std::vector<std::shared_ptr<QPDF>> sources_;
};

// A command that ends once its outputs are in place may leave its large documents to the end
// of the process, which returns their memory at once: qpdf frees a document object by object,
// which takes a file of thousands of pages about as long as a tenth of reading it. Off unless
// a program turns it on at its start (the command line does; the graphical program, which
// lives on, does not).
void set_freed_at_exit(bool on);
// Frees doc now, or keeps its memory until the process ends when set_freed_at_exit is on. A
// document read from a repaired copy is freed now, so that its copy goes with it; the copies
// of its sources then stay until the end as well (the command line's private temporary
// folder, which holds them, goes with the process).
void release(Document&& doc);

namespace detail {
[[noreturn]] void rethrow_current();
}

// Runs fn and turns qpdf's exceptions into folvio::EngineError (PasswordError for a
// password error). folvio::Error and its subclasses pass through unchanged.
template <class Fn>
decltype(auto) guard(Fn&& fn)
{
    try {
        return std::forward<Fn>(fn)();
    } catch (...) {
        detail::rethrow_current();
    }
}

}  // namespace folvio::qpdf
