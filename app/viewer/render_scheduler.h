#pragma once
// The background rendering of a page canvas (the viewer's and the editor's): which pages are
// being rendered, the images kept for them, and the memory those images may take.
//
// The canvas lays its pages out and says which pages exist (reset), what to render them from
// (the file, its password, the scale, night mode) and which band of pages is in view
// (schedule). The scheduler starts a job on the application-wide thread pool (at most
// MAX_THREADS at once) for every page of the band that has no image yet, stops the renders
// of pages the view has moved far from, keeps the images that come back and says so by
// page_ready. Images are kept for the pages in the band and, within the budget, for the pages
// nearest to it; the farthest are dropped first and rendered again when they come back into
// view.
//
// Every reset starts a new generation: results of jobs started for an older one are dropped.
// Jobs carry the generation they were started with and deliver through a queued signal, so a
// scheduler that is gone receives nothing.
//
// Everything here runs on the GUI thread except PageRenderJob::run.

#include "core/mupdf/document.h"
#include "core/mupdf/page_view.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRunnable>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace folvio {

inline constexpr int BUFFER_PGS = 2;
inline constexpr int MAX_THREADS = 2;
// Pixel memory of page images beyond which images outside the visible band are dropped,
// farthest first. The band's own images are always kept.
inline constexpr qint64 IMAGE_BUDGET_BYTES = qint64(128) << 20;

// A rendered page on its way from a job to the scheduler. Handed over whole, so that the
// image is taken without copying its pixels.
struct RenderedPage {
    QImage image;
    QList<mu::Word> words;
};

// The carrier of rendered pages from the jobs to the scheduler. Made on the GUI thread; jobs
// share it, and it is deleted on the GUI thread once the scheduler and the last job let go.
class RenderSignals : public QObject {
    Q_OBJECT
public:
    // The scheduler's current generation, mirrored for the jobs (any thread): a job whose
    // generation is no longer current when its turn comes skips its work, since its result
    // would be dropped. −1 once the scheduler is gone.
    int generation() const { return _generation.load(std::memory_order_relaxed); }
    void set_generation(int generation) { _generation.store(generation); }

signals:
    void page_ready(int generation, int index, std::shared_ptr<folvio::RenderedPage> page);
    // The page could not be drawn; reason is the library's text.
    void page_failed(int generation, int index, QString reason);

private:
    std::atomic<int> _generation{0};
};

// What a page is rendered from and how.
struct RenderSource {
    QString path;
    QString password;
    double zoom = 1.0;  // logical pixels per point
    double dpr = 1.0;   // device pixels per logical pixel
    bool night = false;
};

// Renders one page on a pool thread. The pool deletes it after run().
class PageRenderJob : public QRunnable {
public:
    PageRenderJob(RenderSource source, int index, int generation, std::shared_ptr<RenderSignals> carrier,
                  std::shared_ptr<mu::Cookie> cookie = {});
    // Does nothing when its generation is no longer the scheduler's. Otherwise reads the file
    // through the thread's own open document (reopened when the file changed on disk), renders
    // the page at zoom × dpr, inverted in night mode, extracts its words and emits page_ready.
    // A failure is written to standard error and reported by page_failed; a cancelled render
    // delivers nothing.
    void run() override;

private:
    RenderSource _source;
    int _index;
    int _generation;
    std::shared_ptr<RenderSignals> _signals;
    // Cancelled by the scheduler when the page is no longer wanted (scrolled far away, a new
    // layout): a render under way stops, a queued one does not start.
    std::shared_ptr<mu::Cookie> _cookie;
};

class RenderScheduler : public QObject {
    Q_OBJECT
public:
    explicit RenderScheduler(QObject* parent = nullptr);
    // Jobs still queued have nobody to deliver to; those under way stop.
    ~RenderScheduler() override;

    // The file the jobs read and its password; used by the next renders started.
    void set_file(const QString& path, const QString& password);
    const QString& path() const { return _source.path; }
    // A new layout of count pages at zoom (logical pixels per point), in night mode or not:
    // a new generation, every image dropped.
    void reset(int count, double zoom, bool night = false);
    // A new generation without a new layout: the renders under way stop and their results
    // are dropped; the images kept stay (until the next reset).
    void stop_renders();
    // Drops every image, word list and failure (the pages are rendered again when scheduled).
    void drop_images();
    // No pages: stops every render and drops every image.
    void clear() { reset(0, _source.zoom, _source.night); }

    // The band of pages in view, first to last (BUFFER_PGS included), at dpr device pixels
    // per logical pixel: starts the renders of its pages that have neither an image nor a
    // failure nor a render under way, and stops those of pages farther than CANCEL_MARGIN_PGS
    // from it.
    void schedule(int first, int last, double dpr);

    int page_count() const { return int(_pages.size()); }
    // A page's image (null until rendered, or after it was dropped), its words in page
    // points (delivered with the image) and why it could not be drawn (empty unless it
    // failed). Out of range: null, empty, empty.
    const QPixmap& image(int index) const;
    const QList<mu::Word>& words(int index) const;
    const QString& error(int index) const;
    int kept_images() const;

    // A rendered page arriving from a job (connected to the carrier; tests hand pages in
    // directly): kept when its generation is the current one and the page is not far from
    // the band.
    void receive(int generation, int index, QImage image, QList<folvio::mu::Word> words);

    // The bytes of pixel memory the kept images take, and the budget for them
    // (IMAGE_BUDGET_BYTES unless set lower).
    qint64 kept_bytes() const { return _kept_bytes; }
    qint64 budget() const { return _budget; }
    void set_budget(qint64 bytes) { _budget = bytes; }
    // How many page images have been delivered and kept since the scheduler was made.
    qint64 rendered_count() const { return _rendered_count; }
    // The generation: renders asked for by an older one are dropped.
    int generation() const { return _gen; }
    // The pages whose render was asked for and has not arrived.
    int pending_renders() const { return int(_cookies.size()); }
    // The cancel switch of a page's pending render (null when none is pending).
    std::shared_ptr<mu::Cookie> render_cookie(int page) const { return _cookies.value(page); }
    std::shared_ptr<RenderSignals> carrier() const { return _signals; }

    // Renders of pages farther than this from the band are stopped, and their results dropped.
    static constexpr int CANCEL_MARGIN_PGS = 4;

signals:
    // A page's image arrived, or its render failed: the canvas repaints it.
    void page_ready(int index);
    void page_failed(int index);

private:
    struct Page {
        QPixmap pixmap;
        QList<mu::Word> words;
        QString error;
    };
    void _next_generation();
    // A render of this generation has ended, whatever its outcome: it is no longer pending.
    // False when it belongs to an older layout or to no page.
    bool _arrived(int generation, int index);
    void _failed(int generation, int index, const QString& reason);
    void _enforce_budget();
    bool _far_from_band(int index) const { return index < _first - CANCEL_MARGIN_PGS || index > _last + CANCEL_MARGIN_PGS; }

    RenderSource _source;
    std::vector<Page> _pages;
    int _gen = 0;
    // The pages whose render was asked for and has not arrived, with the cancel switch of each.
    QHash<int, std::shared_ptr<mu::Cookie>> _cookies;
    int _first = 0;  // the band last scheduled
    int _last = -1;
    qint64 _budget = IMAGE_BUDGET_BYTES;
    qint64 _kept_bytes = 0;
    qint64 _rendered_count = 0;
    std::shared_ptr<RenderSignals> _signals;
};

}  // namespace folvio
