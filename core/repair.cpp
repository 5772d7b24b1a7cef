#include "core/repair.h"
#include "core/settings/i18n.h"

#include "core/cleanup.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/noted_files.h"
#include "core/open.h"
#include "core/qpdf/document.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <mutex>

namespace folvio {

namespace {

NotedFiles& repair_log()
{
    static NotedFiles log;
    return log;
}

// A private folder and its registration for removal on a signal, dropped together.
struct Folder {
    QTemporaryDir dir;
    TemporaryGuard guard;
    explicit Folder(const QString& pattern) : dir(pattern), guard(dir.path()) {}
};

// The repaired copies alive in this process, one per file and engine: the GUI thread, the
// render jobs and the thumbnail jobs of a tab share one copy of a file instead of making one
// each. A copy is found again only while someone holds it and the file is unchanged.
struct SharedCopy {
    QString file;
    std::weak_ptr<const void> keep;
};

struct CopyCache {
    std::mutex mutex;
    QHash<QString, SharedCopy> copies;
};

CopyCache& copy_cache()
{
    static CopyCache cache;
    return cache;
}

QString cache_key(const char* engine, const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3|%4")
        .arg(QLatin1String(engine), info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

// The live copy of path by engine, or nullopt.
std::optional<RepairedCopy> shared_copy(const QString& key)
{
    CopyCache& cache = copy_cache();
    std::lock_guard lock(cache.mutex);
    const auto it = cache.copies.constFind(key);
    if (it == cache.copies.constEnd())
        return std::nullopt;
    std::shared_ptr<const void> keep = it->keep.lock();
    if (!keep || !QFileInfo(it->file).isFile()) {
        cache.copies.remove(key);
        return std::nullopt;
    }
    return RepairedCopy{it->file, std::move(keep)};
}

// Makes the copy with make unless a live one exists; two threads that ask at once may both
// make one, and the first one kept is shared from then on.
template <class Make>
std::optional<RepairedCopy> shared_or_made(const QString& key, Make&& make)
{
    if (std::optional<RepairedCopy> found = shared_copy(key))
        return found;
    std::optional<RepairedCopy> made = make();
    if (!made)
        return made;
    CopyCache& cache = copy_cache();
    std::lock_guard lock(cache.mutex);
    const auto it = cache.copies.constFind(key);
    if (it != cache.copies.constEnd())
        if (std::shared_ptr<const void> keep = it->keep.lock(); keep && QFileInfo(it->file).isFile())
            return RepairedCopy{it->file, std::move(keep)};
    cache.copies.insert(key, SharedCopy{made->file, made->keep});
    return made;
}

}  // namespace

void note_repaired(const QString& path)
{
    repair_log().note(path);
}

RepairWatch::RepairWatch() : start_(repair_log().next()) {}

QStringList RepairWatch::repaired() const
{
    return repair_log().since(start_);
}

RepairedCopy new_repair_folder(const QString& file_name)
{
    auto folder = std::make_shared<Folder>(temporary_folder_pattern(QStringLiteral("repair")));
    if (!folder->dir.isValid())
        throw Error(t(QStringLiteral("msg.no_temporary_folder"), {{QStringLiteral("reason"), folder->dir.errorString()}}));
    return RepairedCopy{QDir(folder->dir.path()).filePath(file_name), folder};
}

std::optional<RepairedCopy> mupdf_repaired_copy(const QString& path, const QString& password)
{
    // MuPDF's own reading of the file, with this password only; a password that does not open
    // it is said as such.
    OpenRequest request;
    request.password = password;
    request.remembered = false;
    request.repair = Repair::None;
    mu::Document doc;
    try {
        doc = mu::open(path, request);
    } catch (const PasswordError&) {
        throw;
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!doc.pdf())
        return std::nullopt;
    try {
        if (mu::page_count(doc) <= 0)
            return std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
    // The password was checked on the file itself; the copy keeps its encryption.
    return shared_or_made(cache_key("mupdf", path), [&]() -> std::optional<RepairedCopy> {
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
    });
}

std::optional<RepairedCopy> qpdf_repaired_copy(const QString& path, const QString& password)
{
    OpenRequest request;
    request.password = password;
    request.remembered = false;
    request.repair = Repair::None;
    std::optional<qpdf::Document> doc;
    try {
        doc = qpdf::Document::open(path, request);
        if (doc->page_count() <= 0)
            return std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
    return shared_or_made(cache_key("qpdf", path), [&]() -> std::optional<RepairedCopy> {
        RepairedCopy copy = new_repair_folder(QStringLiteral("qpdf.pdf"));
        qpdf::WriteOptions options;
        options.preserve_encryption = true;
        doc->write(copy.file, options);
        return copy;
    });
}

}  // namespace folvio
