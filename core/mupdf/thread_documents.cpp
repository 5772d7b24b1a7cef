#include "core/mupdf/thread_documents.h"

#include "core/error.h"
#include "core/mupdf/context.h"
#include "core/mupdf/document.h"

#include <chrono>
#include <deque>
#include <filesystem>

namespace folvio::mu {

namespace {

// What identifies one version of a file on disk. A rename over the file (a full save) gives
// a new modification time; an incremental save makes the file longer.
struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};

    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const QString& path)
{
    const std::filesystem::path p(path.toStdU16String());
    std::error_code error;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(p, error);
    if (error)
        return {};
    stamp.modified = std::filesystem::last_write_time(p, error);
    if (error)
        return {};
    stamp.exists = true;
    return stamp;
}

struct Cached {
    QString path;
    QString password;
    FileStamp stamp;
    Document doc;
    bool map_tried = false;  // keep_page_map was called (it may have found no map to make)
};

struct Cache {
    std::deque<Cached> entries;  // most recently used first
};

Cache& cache()
{
    // The thread's context must be made (and its clean-up registered) before the cache, so
    // that the cache, and with it every document, is destroyed before the context when the
    // thread ends.
    thread_context();
    static thread_local Cache instance;
    return instance;
}

}  // namespace

const Document& thread_document(const QString& path, const QString& password)
{
    Cache& c = cache();
    const FileStamp stamp = stamp_of(path);
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
        if (it->path != path || it->password != password)
            continue;
        if (stamp.exists && it->stamp == stamp) {
            if (it != c.entries.begin()) {
                Cached hit = std::move(*it);
                c.entries.erase(it);
                c.entries.push_front(std::move(hit));
            }
            // A worker that comes back for a second page reads on in the document, never
            // changing it: from here pages are found from a map of the page tree. The first
            // page is read without it, so that the first page of a long document shown is
            // not kept waiting for the walk of the whole tree.
            Cached& front = c.entries.front();
            if (!front.map_tried) {
                front.map_tried = true;
                keep_page_map(front.doc);
            }
            return front.doc;
        }
        c.entries.erase(it);  // the file changed (or is gone): open it again below
        break;
    }

    OpenRequest request;
    request.password = password;
    request.remembered = false;
    Document doc = open(path, request);
    while (int(c.entries.size()) >= THREAD_DOCUMENT_LIMIT)
        c.entries.pop_back();
    c.entries.push_front(Cached{path, password, stamp, std::move(doc)});
    return c.entries.front().doc;
}

void drop_thread_documents()
{
    cache().entries.clear();
}

int thread_document_count()
{
    return int(cache().entries.size());
}

}  // namespace folvio::mu
