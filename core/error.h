#pragma once
// The one error type of the core. Its message is what the user sees: one of the program's
// own texts, translated. What a library or the system said about the failure, when there
// is something, is kept apart as detail(), for a second line shown only on request
// (folvio-cli --verbose); it never stands in for the message.

#include <QString>
#include <stdexcept>

namespace folvio {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message, const QString& detail = {}) : std::runtime_error(message.toStdString()), detail_(detail) {}
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const char* message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
    // The library's or the system's own words, untranslated; empty when there are none.
    const QString& detail() const { return detail_; }

private:
    QString detail_;
};

// A failure inside MuPDF or qpdf while a document is read or written (a damaged object, a
// broken stream, a page tree that loops). The message names the file being worked on (see
// WorkingOn) in plain words; the library's text is the detail.
class EngineError : public Error {
public:
    enum class Kind { Damage, Memory };
    explicit EngineError(const QString& library_text, Kind kind = Kind::Damage);
    // The same failure, said of path when it names no file yet.
    EngineError about(const QString& path) const;
    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }

private:
    EngineError(const QString& library_text, Kind kind, const QString& path);
    Kind kind_;
    QString path_;
};

// While one lives, a library failure on this thread is said of path (the innermost one).
// Each operation names its input this way at its start.
class WorkingOn {
public:
    explicit WorkingOn(const QString& path);
    ~WorkingOn();
    WorkingOn(const WorkingOn&) = delete;
    WorkingOn& operator=(const WorkingOn&) = delete;
};

// A long operation that the user cancelled ends with this; callers treat it as silence,
// not as a failure to report.
class CancelledError : public Error {
public:
    CancelledError() : Error("cancelled") {}
};

// Why a file could not be opened, for the app to word (or translate) as it needs.
enum class OpenProblem {
    Empty,          // the file has no bytes
    NotPdf,         // the file is not a PDF
    Damaged,        // the PDF is damaged and no page could be read
    NeedsPassword,  // no password was given for a protected file
    WrongPassword,  // the password given does not open it
    NoPages,        // it opens but has no pages
};

// A file that cannot be opened (or used for lack of pages). message() is the translated
// plain wording ("FILE needs a password", …); detail() the library's own text, if any.
class OpenError : public Error {
public:
    OpenError(OpenProblem problem, const QString& path, const QString& detail = {});
    OpenProblem problem() const { return problem_; }
    const QString& path() const { return path_; }

private:
    OpenProblem problem_;
    QString path_;
};

// The password given does not open the file (or none was given for a file that needs one).
// Its problem() is NeedsPassword (none given) or WrongPassword.
class PasswordError : public OpenError {
public:
    PasswordError(const QString& path, bool password_given, const QString& detail = {})
        : OpenError(password_given ? OpenProblem::WrongPassword : OpenProblem::NeedsPassword, path, detail)
    {}
};

// The plain wording of a problem (translated), without the library's text.
QString open_problem_text(OpenProblem problem, const QString& path);

// Classifies a file that a library refused: empty, not a PDF (no "%PDF-" in its first 64 KB
// and no "startxref" or "%%EOF" in its last kilobyte), or else damaged. Returns the error to throw, with the library's text as detail.
OpenError classify_unreadable(const QString& path, const QString& library_text);

// The plain wording of a failure to read or write a file or folder (translated); reason is
// the system's own text where there is one.
enum class FileProblem {
    NoSuchFile,        // "PATH does not exist."
    CannotRead,        // "Cannot read PATH: REASON"
    CannotWrite,       // "Cannot write PATH: REASON"
    FolderMissing,     // "The folder PATH does not exist."
    FolderNotCreated,  // "The folder PATH cannot be created."
    NoTemporary,       // "Cannot create a temporary file: REASON"
    DiskFull,          // "There is not enough room on the disk for PATH (in FOLDER)."
};
QString file_problem_text(FileProblem problem, const QString& path, const QString& reason = {});

// True when a failed write's reason is a full disk, a full quota or the file-size limit.
bool is_disk_full(const QString& reason);

// The words for a failed write of path with the system's reason: a full disk is said as
// such, naming where; anything else as CannotWrite.
QString write_problem_text(const QString& path, const QString& reason);

}  // namespace folvio
