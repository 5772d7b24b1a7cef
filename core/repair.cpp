#include "core/repair.h"

#include "core/cleanup.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/qpdf/document.h"

#include <QDir>
#include <QTemporaryDir>

#include <deque>
#include <mutex>

namespace folvio {

namespace {

// The recent repairs, numbered; a watch remembers the number it started at. Only the last
// REPAIR_LOG_SIZE are kept (a watch lives for one operation, which repairs a few files).
constexpr size_t REPAIR_LOG_SIZE = 256;

struct RepairLog {
    std::mutex mutex;
    quint64 next = 0;
    std::deque<std::pair<quint64, QString>> entries;
};

RepairLog& repair_log()
{
    static RepairLog log;
    return log;
}

// A private folder and its registration for removal on a signal, dropped together.
struct Folder {
    QTemporaryDir dir;
    TemporaryGuard guard;
    explicit Folder(const QString& pattern) : dir(pattern), guard(dir.path()) {}
};

}  // namespace

void note_repaired(const QString& path)
{
    RepairLog& log = repair_log();
    std::lock_guard lock(log.mutex);
    log.entries.emplace_back(log.next++, path);
    while (log.entries.size() > REPAIR_LOG_SIZE)
        log.entries.pop_front();
}

RepairWatch::RepairWatch()
{
    RepairLog& log = repair_log();
    std::lock_guard lock(log.mutex);
    start_ = log.next;
}

QStringList RepairWatch::repaired() const
{
    RepairLog& log = repair_log();
    std::lock_guard lock(log.mutex);
    QStringList files;
    for (const auto& [number, path] : log.entries)
        if (number >= start_ && !files.contains(path))
            files << path;
    return files;
}

RepairedCopy new_repair_folder(const QString& file_name)
{
    auto folder = std::make_shared<Folder>(QDir::temp().filePath(QStringLiteral("folvio_repair_XXXXXX")));
    if (!folder->dir.isValid())
        throw Error(QStringLiteral("Cannot create a temporary folder: %1").arg(folder->dir.errorString()));
    return RepairedCopy{QDir(folder->dir.path()).filePath(file_name), folder};
}

std::optional<RepairedCopy> mupdf_repaired_copy(const QString& path, const QString& password)
{
    mu::Document doc;
    try {
        doc = mu::open_document(path, Repair::None);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!doc.pdf())
        return std::nullopt;
    if (mu::needs_password(doc) && !mu::authenticate(doc, password))
        throw qpdf::PasswordError(path, !password.isEmpty());
    try {
        if (mu::page_count(doc) <= 0)
            return std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
    RepairedCopy copy = new_repair_folder(QStringLiteral("mupdf.pdf"));
    // A full save writes every object MuPDF found with a new cross-reference table; no
    // garbage collection, whose walk of the object graph hostile files make too deep. The
    // copy keeps the encryption: a protected document is never written decrypted, so one
    // whose encryption MuPDF cannot write back has no repaired copy.
    mu::SaveOptions keep;
    keep.encryption = mu::Encryption::Keep;
    try {
        mu::save(doc, copy.file, keep);
    } catch (const Error&) {
        return std::nullopt;
    }
    return copy;
}

std::optional<RepairedCopy> qpdf_repaired_copy(const QString& path, const QString& password)
{
    std::optional<qpdf::Document> doc;
    try {
        doc = qpdf::Document::open(path, password, Repair::None);
        if (doc->page_count() <= 0)
            return std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
    RepairedCopy copy = new_repair_folder(QStringLiteral("qpdf.pdf"));
    qpdf::WriteOptions options;
    options.preserve_encryption = true;
    doc->write(copy.file, options);
    return copy;
}

}  // namespace folvio
