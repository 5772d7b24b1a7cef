/*
 * Replaces the running program's file with a downloaded build and restarts into it. Helpers decide
 * whether self-replacement is allowed and sweep what an interrupted install left behind.
 * install_program_file first vets every archive member, then writes the program bytes to a
 * FileWriter temporary and checks that file's leading bytes and, optionally, its --version answer.
 * Only after that does it keep a .bak of the old file while FileWriter commits the new one with
 * executable permissions. _apply_update_unix calls it, runs the caller's hook, and replaces the
 * process with execv.
 */
#include "core/update/install.h"

#include "core/about.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/settings/i18n.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace folvio {

namespace {

struct ArchiveCloser {
    // archive_read_free runs when the pointer leaves scope, on return and on a thrown Error alike.
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

ArchivePtr open_archive(const QString& path)
{
    ArchivePtr a(archive_read_new());
    if (!a)
        throw EngineError(QStringLiteral("out of memory"), EngineError::Kind::Memory);
    // The gzip filter together with the tar and zip formats covers the .tar.gz and .zip assets.
    // Any other format fails at open.
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_zip(a.get());
    const QByteArray name = QFile::encodeName(path);
    if (archive_read_open_filename(a.get(), name.constData(), 65536) != ARCHIVE_OK)
        throw Error(t(QStringLiteral("update.archive_bad")),
                    QStringLiteral("The update archive cannot be read: %1").arg(QString::fromUtf8(archive_error_string(a.get()))));
    return a;
}

QString entry_name(archive_entry* entry)
{
    // The UTF-8 name is preferred. The raw name is decoded with the local 8-bit encoding, and an
    // entry with neither yields an empty name.
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (utf8)
        return QString::fromUtf8(utf8);
    const char* raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

// Examines every member before anything is written.
void check_members(const QString& downloaded, const QString& folder)
{
    ArchivePtr a = open_archive(downloaded);
    // cleanPath removes trailing slashes and dot segments, so root compares consistently with the
    // joined names below.
    const QString root = QDir::cleanPath(folder);
    int programs = 0;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const QString name = entry_name(entry);
        const mode_t type = archive_entry_filetype(entry);
        // A link is refused whether its type says so or it merely carries a hard or symbolic link
        // target.
        if (type == AE_IFLNK || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            throw Error(t(QStringLiteral("update.archive_bad")), QStringLiteral("Symlink/hardlink rejected: %1").arg(name));
        // For example, root "/opt/app" and name "../etc/x" join to "/opt/etc/x", which fails the
        // prefix test. Absolute names are only cleaned, not joined.
        const QString joined = QDir::isAbsolutePath(name) ? QDir::cleanPath(name) : QDir::cleanPath(root + QLatin1Char('/') + name);
        // The trailing slash keeps "/opt/app2/x" from passing as inside "/opt/app". A root of "/"
        // already ends in one.
        if (joined != root && !joined.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            throw Error(t(QStringLiteral("update.archive_bad")), QStringLiteral("Path traversal detected: %1").arg(name));
        // Once the path checks pass, the only accepted member is one regular file named
        // PROGRAM_MEMBER. A second such member fails through the ++programs count.
        if (name != QLatin1String(PROGRAM_MEMBER) || type != AE_IFREG || ++programs > 1)
            throw Error(t(QStringLiteral("update.archive_bad")), QStringLiteral("Unexpected member: %1").arg(name));
    }
    // The loop also stops on warnings and fatal errors, and all of these count as damage; only
    // ARCHIVE_EOF is a clean end.
    if (status != ARCHIVE_EOF)
        throw Error(t(QStringLiteral("update.archive_bad")),
                    QStringLiteral("The update archive is damaged: %1").arg(QString::fromUtf8(archive_error_string(a.get()))));
    if (programs == 0)
        throw Error(t(QStringLiteral("update.archive_bad")), QStringLiteral("The update archive holds no program file"));
}

void extract_program(const QString& downloaded, QFile& out)
{
    // The archive is opened a second time because libarchive reads it as a stream. check_members
    // has already ensured that exactly one member matches.
    ArchivePtr a = open_archive(downloaded);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        if (entry_name(entry) != QLatin1String(PROGRAM_MEMBER))
            continue;
        std::vector<char> buffer(65536);
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n < 0)
                throw Error(t(QStringLiteral("update.archive_bad")),
                            QStringLiteral("The update archive is damaged: %1").arg(QString::fromUtf8(archive_error_string(a.get()))));
            // A read of 0 bytes marks the end of the member's data, so the function returns once
            // the program is fully copied.
            if (n == 0)
                return;
            if (out.write(buffer.data(), n) != n)
                throw Error(write_problem_text(out.fileName(), out.errorString()));
        }
    }
    // Reached when no header named PROGRAM_MEMBER was read before the header loop stopped.
    throw Error(t(QStringLiteral("update.archive_bad")), QStringLiteral("The update archive holds no program file"));
}

// A program this system can run: an ELF file on Linux, a Mach-O file on macOS.
void check_program(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(file_problem_text(FileProblem::CannotRead, path, file.errorString()));
    // At most four bytes are read. A shorter file cannot equal any four-byte signature below and
    // fails.
    const QByteArray head = file.read(4);
#if defined(Q_OS_MACOS)
    static const QList<QByteArray> magics{QByteArray("\xcf\xfa\xed\xfe", 4), QByteArray("\xca\xfe\xba\xbe", 4),
                                          QByteArray("\xce\xfa\xed\xfe", 4)};
    const bool ok = magics.contains(head);
#else
    const bool ok = head == QByteArray("\x7f"
                                       "ELF",
                                       4);
#endif
    if (!ok)
        throw Error(t(QStringLiteral("update.archive_bad")), QStringLiteral("The downloaded file is not a program for this system"));
}

// Runs the new program file with --version and refuses it unless its first line names the
// expected version.
void check_version(const QString& path, const QString& expected_version)
{
    // The execute bit must be set before the file can be started with --version.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(path, {QStringLiteral("--version")});
    // Each wait allows 10 s, and waitForFinished is skipped when the process never started.
    const bool ended = process.waitForStarted(10000) && process.waitForFinished(10000);
    if (!ended) {
        // The process is killed and briefly awaited so it does not outlive the check.
        process.kill();
        process.waitForFinished(2000);
    }
    // Only the first line of standard output counts, trimmed; output captured before a kill is
    // still read.
    const QString answer = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString expected = version_line(expected_version);
    if (!ended || process.exitStatus() != QProcess::NormalExit || answer != expected)
        throw Error(t(
            QStringLiteral("update.wrong_version"),
            {{QStringLiteral("expected"), expected}, {QStringLiteral("found"), answer.isEmpty() ? QStringLiteral("—") : answer.left(80)}}));
}

}  // namespace

void install_program_file(const QString& downloaded, const QString& program_path, const QString& expected_version)
{
    // The real file when the program is reached through a link.
    const QString canonical = QFileInfo(program_path).canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist, so the given path is used instead.
    const QFileInfo program(canonical.isEmpty() ? program_path : canonical);
    const QString folder = program.absolutePath();
    // The decision rests on the download's name, which make_download_file gave the asset's ending.
    // Any other name is copied byte for byte.
    const bool is_archive = downloaded.endsWith(QLatin1String(".tar.gz")) || downloaded.endsWith(QLatin1String(".zip"));
    if (is_archive)
        check_members(downloaded, folder);

    FileWriter writer(program.absoluteFilePath());
    {
        QFile out(writer.temp_path());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(write_problem_text(out.fileName(), out.errorString()));
        if (is_archive) {
            extract_program(downloaded, out);
        } else {
            QFile in(downloaded);
            if (!in.open(QIODevice::ReadOnly))
                throw Error(file_problem_text(FileProblem::CannotRead, downloaded, in.errorString()));
            while (!in.atEnd()) {
                const QByteArray chunk = in.read(65536);
                if (out.write(chunk) != chunk.size())
                    throw Error(write_problem_text(out.fileName(), out.errorString()));
            }
        }
        if (!out.flush())
            throw Error(write_problem_text(out.fileName(), out.errorString()));
    }
    // The checks run on the temporary. A failure throws before commit, leaving the program file
    // untouched.
    check_program(writer.temp_path());
    if (!expected_version.isEmpty())
        check_version(writer.temp_path(), expected_version);

    // The old program stays reachable as the backup until the new one is in place.
    const QString backup = program.absoluteFilePath() + QStringLiteral(".bak");
    // A stale backup is removed first, because link refuses to create a name that already exists.
    QFile::remove(backup);
#ifndef Q_OS_WIN
    const QByteArray from = QFile::encodeName(program.absoluteFilePath());
    const QByteArray to = QFile::encodeName(backup);
    // A hard link keeps the old file reachable without copying its data. When linking fails, for
    // example across file systems, a copy is tried instead.
    if (::link(from.constData(), to.constData()) != 0)
        QFile::copy(program.absoluteFilePath(), backup);
#endif
    QFileDevice::Permissions permissions = QFile::permissions(program.absoluteFilePath());
    // An empty set means the permissions could not be read. The fallback gives the owner read and
    // write, and group and others read and execute.
    if (permissions == QFileDevice::Permissions())
        permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                      QFileDevice::ExeGroup | QFileDevice::ExeOther;
    permissions |= QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::ExeUser;
    try {
        writer.commit(permissions);
    } catch (...) {
        // The backup is also removed when commit fails, before the error is passed on.
        QFile::remove(backup);
        throw;
    }
    QFile::remove(backup);
    // The download is removed only after a successful commit.
    QFile::remove(downloaded);
}

bool installed_by_package_manager(const QString& program_path, const QString& dpkg_info)
{
    const QFileInfo info(program_path);
    // Both the absolute and the canonical path are tried, so a path reached through a link matches
    // whichever form dpkg lists. They are encoded as bytes to compare against the raw lines.
    QSet<QByteArray> names{QFile::encodeName(info.absoluteFilePath())};
    if (!info.canonicalFilePath().isEmpty())
        names.insert(QFile::encodeName(info.canonicalFilePath()));
    // dpkg lists each package's files, one absolute path a line.
    QDirIterator lists(dpkg_info, {QStringLiteral("*.list")}, QDir::Files);
    while (lists.hasNext()) {
        QFile list(lists.next());
        // A list that cannot be opened is skipped, not treated as an error.
        if (!list.open(QIODevice::ReadOnly))
            continue;
        while (!list.atEnd()) {
            QByteArray line = list.readLine();
            if (line.endsWith('\n'))
                line.chop(1);
            // Only one trailing newline is stripped, so a line matches only when it is the exact
            // path.
            if (names.contains(line))
                return true;
        }
    }
    return false;
}

bool program_file_replaceable()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // The default dpkg folder is used. Where it does not exist, the iterator yields nothing and
    // the answer is false.
    if (installed_by_package_manager(program.absoluteFilePath()))
        return false;
    // The folder must be writable too, because the new file is created beside the program before
    // replacing it.
    return program.isFile() && program.isWritable() && QFileInfo(program.absolutePath()).isWritable();
}

void remove_update_leftovers(const QString& program_path, int min_age_s)
{
    // Files modified at or before this moment are removed; with the default 3600, anything at
    // least an hour old.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-min_age_s);
    auto remove_old = [&](const QString& folder, const QStringList& patterns) {
        for (const QFileInfo& f : QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::System))
            if (f.lastModified() <= before)
                QFile::remove(f.absoluteFilePath());
    };
    const QString canonical = QFileInfo(program_path).canonicalFilePath();
    const QFileInfo program(canonical.isEmpty() ? program_path : canonical);
    if (program.isFile()) {
        remove_old(program.absolutePath(),
                   {program.fileName() + QStringLiteral(".bak"), QLatin1Char('.') + program.fileName() + QStringLiteral(".??????.part")});
    }
    remove_old(QDir::tempPath(), {QStringLiteral("Folvio_update_*")});
}

void _apply_update_unix(const QString& downloaded, const QString& expected_version, const std::function<void()>& before_restart)
{
    const QString program = QCoreApplication::applicationFilePath();
    // A failed install throws here, before before_restart runs.
    install_program_file(downloaded, program, expected_version);
    if (before_restart)
        before_restart();
#ifdef Q_OS_WIN
    throw Error("not supported on this system");
#else
    // argv[0] becomes the program path and the other arguments are re-encoded in the local 8-bit
    // encoding. storage owns the bytes that argv points into, so it must still exist when execv
    // runs.
    const QStringList arguments = QCoreApplication::arguments();
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (qsizetype i = 1; i < arguments.size(); ++i)
        storage.push_back(arguments[i].toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    // execv requires a null pointer to end the argument list.
    argv.push_back(nullptr);
    ::execv(storage[0].constData(), argv.data());
    // execv returns only on failure; errno then holds the reason.
    throw Error(t(QStringLiteral("update.not_started")), QString::fromLocal8Bit(strerror(errno)));
#endif
}

}  // namespace folvio
