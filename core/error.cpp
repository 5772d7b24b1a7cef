#include "core/error.h"

#include "core/settings/i18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace folvio {

namespace {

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

QString full_text(OpenProblem problem, const QString& path, const QString& detail)
{
    const QString plain = open_problem_text(problem, path);
    return detail.isEmpty() ? plain : plain + QLatin1Char('\n') + detail;
}

}  // namespace

QString open_problem_text(OpenProblem problem, const QString& path)
{
    return t(QString::fromLatin1(problem_key(problem)), {{QStringLiteral("path"), QDir::toNativeSeparators(path)}});
}

OpenError::OpenError(OpenProblem problem, const QString& path, const QString& detail)
    : Error(full_text(problem, path, detail)), problem_(problem), path_(path), detail_(detail)
{}

OpenError classify_unreadable(const QString& path, const QString& library_text)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        if (file.size() == 0)
            return OpenError(OpenProblem::Empty, path);
        if (!file.read(1024).contains("%PDF-"))
            return OpenError(OpenProblem::NotPdf, path, library_text);
    }
    return OpenError(OpenProblem::Damaged, path, library_text);
}

QString file_problem_text(FileProblem problem, const QString& path, const QString& reason)
{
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
    return t(QString::fromLatin1(key), {{QStringLiteral("path"), QDir::toNativeSeparators(path)},
                                        {QStringLiteral("folder"), QDir::toNativeSeparators(QFileInfo(path).absolutePath())},
                                        {QStringLiteral("reason"), reason}});
}

bool is_disk_full(const QString& reason)
{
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
