/*
 * Writes files by replacing them in one step. FileWriter makes a temporary file beside the
 * destination, the caller fills it, and commit forces the data to disk and renames it over the
 * destination. The destructor removes the temporary file unless commit succeeded. write_file and
 * copy_file follow that order: build the writer, write temp_path, close, commit. A second
 * constructor opens a caller-chosen temporary path exclusively and, on Unix, keeps its descriptor.
 * commit_synced skips the forced sync, and sync_folder_data flushes a whole filesystem.
 */
#include "core/fileio.h"
#include "core/settings/i18n.h"

#include "core/cleanup.h"
#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace folvio {

namespace {

QString system_error()
{
    // Reads errno, so it must be called straight after the failing system call, before anything
    // else can change errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Forces the file's data to the disk, so that a crash right after the rename cannot leave
// an empty file under the destination's name.
bool sync_file(const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#else
    QFile file(path);
    // Outside Unix, failure means only that the file cannot be opened or flushed through QFile.
    return file.open(QIODevice::ReadWrite) && file.flush();
#endif
}

}  // namespace

// The destination is made absolute once, so the folder check and the later rename use the same
// path.
FileWriter::FileWriter(const QString& destination) : destination_(QFileInfo(destination).absoluteFilePath())
{
    const QFileInfo info(destination_);
    if (!info.dir().exists())
        throw Error(file_problem_text(FileProblem::FolderMissing, info.absolutePath()));
    // The temporary file sits in the destination's folder, so the rename stays within one folder.
    // For /a/out.pdf it is /a/.out.pdf.XXXXXX.part, with the X's replaced.
    QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX.part"));
    // The file must outlive the QTemporaryFile, which ends with this constructor; the writer's
    // destructor removes it instead.
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw Error(write_problem_text(destination_, tmp.errorString()));
    temp_ = tmp.fileName();
    cleanup_token_ = register_temporary(temp_);
}

FileWriter::FileWriter(const QString& destination, const QString& temp_path)
    : destination_(QFileInfo(destination).absoluteFilePath()), temp_(temp_path)
{
#ifdef Q_OS_UNIX
    // O_EXCL makes the open fail if temp_path already exists; the file is created with mode 0600.
    descriptor_ = ::open(QFile::encodeName(temp_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor_ < 0)
        throw Error(write_problem_text(destination_, system_error()));
#else
    QFile file(temp_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(write_problem_text(destination_, file.errorString()));
#endif
}

FileWriter::~FileWriter()
{
    // The descriptor is closed before the uncommitted temporary file is removed. Any exception
    // between construction and commit therefore leaves no temporary file behind.
    close_descriptor();
    if (!committed_)
        QFile::remove(temp_);
    unregister_temporary(cleanup_token_);
}

int FileWriter::take_descriptor()
{
    // Ownership passes to the caller, who must close it; close_descriptor then does nothing.
    return std::exchange(descriptor_, -1);
}

void FileWriter::close_descriptor()
{
#ifdef Q_OS_UNIX
    if (descriptor_ >= 0)
        ::close(descriptor_);
#endif
    descriptor_ = -1;
}

void FileWriter::commit(std::optional<QFileDevice::Permissions> permissions)
{
    if (committed_)
        return;
    // A failed sync throws before the rename, so the destination stays as it was. A second commit
    // after success returns at once.
    if (!sync_file(temp_))
        throw Error(write_problem_text(destination_, system_error()));
    rename_into_place(permissions);
}

void FileWriter::commit_synced(std::optional<QFileDevice::Permissions> permissions)
{
    if (!committed_)
        rename_into_place(permissions);
}

void FileWriter::rename_into_place(std::optional<QFileDevice::Permissions> permissions)
{
    close_descriptor();
    const QFileInfo existing(destination_);
    // Permissions come from the argument, else the existing destination, else owner read-write and
    // group and others read-only. A failure to set them is not checked.
    const QFileDevice::Permissions perms = permissions ? *permissions
                                           : existing.exists()
                                               ? existing.permissions()
                                               : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(temp_, perms);
    // rename(2) replaces the destination in one step; QFile::rename refuses an existing file.
    if (std::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(destination_).constData()) != 0)
        throw Error(t(QStringLiteral("msg.cannot_replace"),
                      {{QStringLiteral("path"), QDir::toNativeSeparators(destination_)}, {QStringLiteral("reason"), system_error()}}));
    // Set only after the rename succeeds, so a failed rename still lets the destructor remove the
    // temporary file.
    committed_ = true;
}

void sync_folder_data(const QString& folder)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On Linux, syncfs flushes the whole filesystem that holds folder. Elsewhere the global sync
    // is used, with no error to report.
    const bool ok = fd >= 0 && ::syncfs(fd) == 0;
    // The reason is read before close, which could change errno.
    const QString reason = ok ? QString() : system_error();
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw Error(write_problem_text(folder, reason));
#else
    (void)folder;
    ::sync();
#endif
}

void write_file(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions)
{
    FileWriter writer(path);
    QFile file(writer.temp_path());
    // A short write counts as failure. close comes before commit so the file is no longer open
    // through QFile when it is synced and renamed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw Error(write_problem_text(path, file.errorString()));
    file.close();
    writer.commit(permissions);
}

void copy_file(const QString& source, const QString& path, std::optional<QFileDevice::Permissions> permissions)
{
    // The source is opened before the writer exists, so a missing source never creates a temporary
    // file.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(file_problem_text(FileProblem::CannotRead, source, in.errorString()));
    FileWriter writer(path);
    QFile out(writer.temp_path());
    if (!out.open(QIODevice::WriteOnly))
        throw Error(write_problem_text(path, out.errorString()));
    QByteArray chunk;
    // Copying goes in 1 MiB chunks. An empty read means either the end or a read error, so the
    // error is checked after the loop.
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size())
            throw Error(write_problem_text(path, out.errorString()));
    if (in.error() != QFileDevice::NoError)
        throw Error(file_problem_text(FileProblem::CannotRead, source, in.errorString()));
    if (!out.flush())
        throw Error(write_problem_text(path, out.errorString()));
    // The source's modification time is copied before close. Permissions come from commit, not
    // from the source.
    out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    out.close();
    writer.commit(permissions);
}

}  // namespace folvio
