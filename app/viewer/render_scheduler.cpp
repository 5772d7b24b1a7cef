/*
 * Renders the pages of a canvas on the shared thread pool and keeps the resulting images within a
 * memory budget. schedule records the visible band, cancels the cookies of pages far from it and
 * starts a PageRenderJob for each band page that lacks an image, a failure and a pending job. Jobs
 * report through one shared RenderSignals carrier whose queued connections bring results back to
 * receive or _failed on the GUI thread. There, the generation check and _cookies decide what is
 * kept. _enforce_budget then drops images outside the band, farthest first.
 */
#include "app/viewer/render_scheduler.h"

#include "core/error.h"
#include "core/mupdf/thread_documents.h"

#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace folvio {

namespace {

qint64 bytes_of(const QPixmap& pixmap)
{
    // Bytes per pixel come from the depth, with at least 1. A 1000×1400 pixmap at 32 bits counts
    // 1000 × 1400 × 4 = 5,600,000 bytes.
    return pixmap.isNull() ? 0 : qint64(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth() / 8);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Render job

PageRenderJob::PageRenderJob(RenderSource source, int index, int generation, std::shared_ptr<RenderSignals> carrier,
                             std::shared_ptr<mu::Cookie> cookie)
    : _source(std::move(source)), _index(index), _generation(generation), _signals(std::move(carrier)), _cookie(std::move(cookie))
{
    // The pool owns and deletes the job once run returns.
    setAutoDelete(true);
}

void PageRenderJob::run()
{
    // This check runs before the document is opened, so a job queued for an old layout or a
    // cancelled page costs nothing.
    if (_signals->generation() != _generation || (_cookie && _cookie->cancelled()))
        return;
    try {
        const mu::Document& doc = mu::thread_document(_source.path, _source.password);
        mu::PageViewOptions options;
        options.cookie = _cookie.get();
        options.scale = _source.zoom * _source.dpr;
        // Annotations and form fields as every reader shows them; text notes are drawn by
        // the canvas itself (icon and balloon).
        options.annotations = true;
        options.note_icons = false;
        options.invert = _source.night;
        options.words = true;
        mu::PageView view = mu::render_page_view(doc, _index, options);
        mu::page_read(doc);
        auto page = std::make_shared<RenderedPage>();
        page->image = std::move(view.image);
        page->image.setDevicePixelRatio(_source.dpr);
        page->words = std::move(view.words);
        // This is emitted on the pool thread. The carrier's queued connection runs the scheduler's
        // handler on the GUI thread.
        emit _signals->page_ready(_generation, _index, std::move(page));
    } catch (const CancelledError&) {
        // No longer wanted: the scheduler asks again if the page comes back into view.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "render of page %d of %s failed: %s\n", _index + 1, qPrintable(_source.path), e.what());
        emit _signals->page_failed(_generation, _index, QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------------------------------
// Scheduler

RenderScheduler::RenderScheduler(QObject* parent) : QObject(parent)
{
    // Deleted on the GUI thread whoever lets go of it last, a job or the scheduler.
    _signals = std::shared_ptr<RenderSignals>(new RenderSignals, [](RenderSignals* carrier) { carrier->deleteLater(); });
    connect(
        _signals.get(), &RenderSignals::page_ready, this,
        [this](int generation, int index, const std::shared_ptr<RenderedPage>& page) {
            // The job has let go of the page: the image moves in without a copy.
            receive(generation, index, std::move(page->image), std::move(page->words));
        },
        Qt::QueuedConnection);
    connect(_signals.get(), &RenderSignals::page_failed, this, &RenderScheduler::_failed, Qt::QueuedConnection);
}

RenderScheduler::~RenderScheduler()
{
    // Jobs keep the carrier alive after the scheduler is gone. Setting -1 makes those still queued
    // return at once, and the cookies stop those under way.
    _signals->set_generation(-1);
    for (const std::shared_ptr<mu::Cookie>& cookie : std::as_const(_cookies))
        cookie->cancel();
}

void RenderScheduler::set_file(const QString& path, const QString& password)
{
    _source.path = path;
    _source.password = password;
}

void RenderScheduler::_next_generation()
{
    // The carrier is updated before the cookies are cancelled, so a job that starts in between
    // still sees its generation as stale.
    _signals->set_generation(++_gen);
    for (const std::shared_ptr<mu::Cookie>& cookie : std::as_const(_cookies))
        cookie->cancel();
    // Forgetting the cookies makes pending_renders 0. Late results of old jobs fail the generation
    // test in _arrived.
    _cookies.clear();
}

void RenderScheduler::stop_renders()
{
    _next_generation();
}

void RenderScheduler::reset(int count, double zoom, bool night)
{
    _next_generation();
    _source.zoom = zoom;
    _source.night = night;
    // Every page starts with no image, words or error. A negative count gives no pages.
    _pages = std::vector<Page>(size_t(std::max(0, count)));
    _kept_bytes = 0;
    _first = 0;
    // An empty band (first 0, last −1) until the next schedule.
    _last = -1;
}

void RenderScheduler::drop_images()
{
    for (Page& page : _pages)
        page = Page();  // clear() would keep the word list's capacity
    _kept_bytes = 0;
}

void RenderScheduler::schedule(int first, int last, double dpr)
{
    const int n = int(_pages.size());
    // The band is clamped to existing pages: first −2 and last 10 with 5 pages give 0..4. It is
    // stored even when nothing can start.
    first = std::max(0, first);
    last = std::min(n - 1, last);
    _first = first;
    _last = last;
    if (n == 0 || _source.path.isEmpty())
        return;
    _source.dpr = dpr > 0 ? dpr : 1.0;
    QThreadPool* pool = QThreadPool::globalInstance();
    // This sets the application-wide pool's limit on every call.
    pool->setMaxThreadCount(MAX_THREADS);
    // Renders of pages the view has moved far from stop, queued or under way.
    for (auto it = _cookies.begin(); it != _cookies.end();) {
        // With margin 4 and band 10..20, a pending render of page 5 is cancelled, and one of page
        // 6 is kept.
        if (_far_from_band(it.key())) {
            it.value()->cancel();
            it = _cookies.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        const Page& page = _pages[size_t(i)];
        // A page with a stored failure is not retried until reset or drop_images clears it.
        if (!page.pixmap.isNull() || !page.error.isEmpty() || _cookies.contains(i))
            continue;
        auto cookie = std::make_shared<mu::Cookie>();
        _cookies.insert(i, cookie);
        // The job gets a copy of the source, so later set_file or reset calls do not change a
        // render already queued.
        pool->start(new PageRenderJob(_source, i, _gen, _signals, cookie));
    }
}

const QPixmap& RenderScheduler::image(int index) const
{
    // Function-local statics give out-of-range indexes a reference to an empty value.
    static const QPixmap none;
    return index >= 0 && index < int(_pages.size()) ? _pages[size_t(index)].pixmap : none;
}

const QList<mu::Word>& RenderScheduler::words(int index) const
{
    static const QList<mu::Word> none;
    return index >= 0 && index < int(_pages.size()) ? _pages[size_t(index)].words : none;
}

const QString& RenderScheduler::error(int index) const
{
    static const QString none;
    return index >= 0 && index < int(_pages.size()) ? _pages[size_t(index)].error : none;
}

int RenderScheduler::kept_images() const
{
    return int(std::count_if(_pages.begin(), _pages.end(), [](const Page& page) { return !page.pixmap.isNull(); }));
}

bool RenderScheduler::_arrived(int generation, int index)
{
    // A stale result does not touch _cookies, which now belong to the new generation.
    if (generation != _gen)
        return false;
    _cookies.remove(index);
    // The cookie is removed even for an out-of-range index, so that page no longer counts as
    // pending.
    return index >= 0 && index < int(_pages.size());
}

void RenderScheduler::receive(int generation, int index, QImage image, QList<mu::Word> words)
{
    if (!_arrived(generation, index))
        return;
    // A render stopped because the view moved far away may still deliver what it finished
    // just before: that page is not kept.
    if (_far_from_band(index))
        return;
    Page& page = _pages[size_t(index)];
    // The old image's bytes are taken off before the new one's are added, so _kept_bytes stays the
    // sum of the kept pixmaps.
    _kept_bytes -= bytes_of(page.pixmap);
    page.pixmap = QPixmap::fromImage(std::move(image));
    _kept_bytes += bytes_of(page.pixmap);
    page.words = std::move(words);
    ++_rendered_count;
    // The budget is applied before the canvas is told. A new page outside the band can be among
    // those dropped.
    _enforce_budget();
    emit page_ready(index);
}

void RenderScheduler::_failed(int generation, int index, const QString& reason)
{
    if (!_arrived(generation, index))
        return;
    // Not asked for again until the next layout: the canvas shows why instead.
    _pages[size_t(index)].error = reason;
    emit page_failed(index);
}

void RenderScheduler::_enforce_budget()
{
    if (_kept_bytes <= _budget)
        return;
    // Pages outside the band, farthest first.
    QList<QPair<int, int>> candidates;  // (distance, index)
    for (int i = 0; i < int(_pages.size()); ++i) {
        if (_pages[size_t(i)].pixmap.isNull() || (i >= _first && i <= _last))
            continue;
        // The distance is to the nearer band edge: with band 10..14, page 3 is 7 away and page 17
        // is 3 away, so page 3 goes first.
        candidates.append({i < _first ? _first - i : i - _last, i});
    }
    // The sort is not stable, so pages at equal distance go in no fixed order.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [distance, index] : std::as_const(candidates)) {
        // Band pages are never candidates, so _kept_bytes can stay above the budget once every
        // candidate is gone.
        if (_kept_bytes <= _budget)
            break;
        _kept_bytes -= bytes_of(_pages[size_t(index)].pixmap);
        // The whole entry is reset, including its words.
        _pages[size_t(index)] = Page();
    }
}

}  // namespace folvio
