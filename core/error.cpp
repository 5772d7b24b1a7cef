/*
 * Builds the user-facing messages for the core's error types. The OpenProblem and FileProblem
 * values map to translation keys, which are filled with the path, its folder and the reason. A
 * thread-local stack of file paths, pushed and popped by WorkingOn, lets an EngineError built
 * without a path name the innermost file being worked on. classify_unreadable looks at a refused
 * file's bytes to choose among empty, not a PDF and damaged. Full-disk failures are recognised by
 * comparing a reason's text with the system's wording.
 */
#include "core/error.h"

#include "core/settings/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace folvio {

namespace {

// The return after the switch covers values outside the enum, which are worded as damage.
const char* problem_key(OpenProblem problem)
{
    switch (problem) {
    case OpenProblem::Empty:
        return "msg.file_empty";
    case OpenProblem::NotPdf:
        return "msg.not_a_pdf";
    case OpenProblem::Damaged:
        return "msg.pdf_damaged";
    case OpenProblem::NeedsPassword:
        return "msg.needs_password";
    case OpenProblem::WrongPassword:
        return "msg.wrong_password";
    case OpenProblem::NoPages:
        return "msg.no_pages";
    }
    return "msg.pdf_damaged";
}

// The files being worked on by this thread, the innermost last.
thread_local QStringList working_on;

// Memory failures never name a file. Damage names the path in native separators, or uses the
// generic text when the path is empty.
QString engine_text(EngineError::Kind kind, const QString& path)
{
    if (kind == EngineError::Kind::Memory)
        return t(QStringLiteral("msg.out_of_memory"));
    if (path.isEmpty())
        return t(QStringLiteral("msg.engine_failed"));
    return t(QStringLiteral("msg.engine_failed_file"), {{QStringLiteral("path"), QDir::toNativeSeparators(path)}});
}

}  // namespace

// The path is taken when the error is built: the innermost WorkingOn on this thread, or empty when
// none is alive.
EngineError::EngineError(const QString& library_text, Kind kind)
    : EngineError(library_text, kind, working_on.isEmpty() ? QString() : working_on.last())
{}

EngineError::EngineError(const QString& library_text, Kind kind, const QString& path)
    : Error(engine_text(kind, path), library_text), kind_(kind), path_(path)
{}

EngineError EngineError::about(const QString& path) const
{
    // A path already recorded is kept. Otherwise the error is rebuilt from the library text in
    // detail(), so the new message names path.
    return path_.isEmpty() ? EngineError(detail(), kind_, path) : *this;
}

WorkingOn::WorkingOn(const QString& path)
{
    // Pairs with the destructor. Because removal takes the last entry, WorkingOn objects must end
    // in reverse order of creation on the same thread.
    working_on.append(path);
}

WorkingOn::~WorkingOn()
{
    working_on.removeLast();
}

QString open_problem_text(OpenProblem problem, const QString& path)
{
    return t(QString::fromLatin1(problem_key(problem)), {{QStringLiteral("path"), QDir::toNativeSeparators(path)}});
}

OpenError::OpenError(OpenProblem problem, const QString& path, const QString& detail)
    : Error(open_problem_text(problem, path), detail), problem_(problem), path_(path)
{}

// A file that cannot be opened here falls through to Damaged. An empty file gets no library text
// as detail.
OpenError classify_unreadable(const QString& path, const QString& library_text)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        if (file.size() == 0)
            return OpenError(OpenProblem::Empty, path);
        // A PDF header after some junk, or a PDF's closing lines, make a damaged PDF: only a
        // file with neither is not a PDF at all.
        const QByteArray head = file.read(64 * 1024);
        bool pdf = head.contains("%PDF-");
        // For files under 1 KB the seek goes to 0, so a 300-byte file is read whole as its tail.
        if (!pdf && file.seek(std::max<qint64>(0, file.size() - 1024))) {
            const QByteArray tail = file.read(1024);
            pdf = tail.contains("startxref") || tail.contains("%%EOF");
        }
        if (!pdf)
            return OpenError(OpenProblem::NotPdf, path, library_text);
    }
    return OpenError(OpenProblem::Damaged, path, library_text);
}

QString file_problem_text(FileProblem problem, const QString& path, const QString& reason)
{
    // The initial key only matters for a value outside the enum.
    const char* key = "msg.no_such_file";
    switch (problem) {
    case FileProblem::NoSuchFile:
        key = "msg.no_such_file";
        break;
    case FileProblem::CannotRead:
        key = "msg.cannot_read";
        break;
    case FileProblem::CannotWrite:
        key = "msg.cannot_write";
        break;
    case FileProblem::FolderMissing:
        key = "msg.folder_missing";
        break;
    case FileProblem::FolderNotCreated:
        key = "msg.folder_not_created";
        break;
    case FileProblem::NoTemporary:
        key = "msg.no_temporary";
        break;
    case FileProblem::DiskFull:
        key = "msg.disk_full";
        break;
    }
    // Every key gets all three placeholders and uses those it needs. The folder is the absolute
    // parent of path, so "out/a.pdf" names the absolute folder holding out.
    return t(QString::fromLatin1(key), {{QStringLiteral("path"), QDir::toNativeSeparators(path)},
                                        {QStringLiteral("folder"), QDir::toNativeSeparators(QFileInfo(path).absolutePath())},
                                        {QStringLiteral("reason"), reason}});
}

bool is_disk_full(const QString& reason)
{
    // Only an exact match with the system's text for these codes, decoded from the local 8-bit
    // encoding, counts; any other wording of the same failure is treated as not full.
    for (int code : {ENOSPC, EDQUOT, EFBIG})
        if (reason == QString::fromLocal8Bit(std::strerror(code)))
            return true;
    return false;
}

QString write_problem_text(const QString& path, const QString& reason)
{
    return file_problem_text(is_disk_full(reason) ? FileProblem::DiskFull : FileProblem::CannotWrite, path, reason);
}

}  // namespace folvio
