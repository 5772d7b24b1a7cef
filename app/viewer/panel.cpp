/*
 * Shows one PDF at a time. When nothing is open, a placeholder offers an open button and recent
 * files. When a document is open, the panel shows a header of page, zoom, night and print
 * controls, and a splitter that holds the outline and thumbnail tabs beside the SelectCanvas that
 * draws and scrolls the pages. _open checks a file, opens a new mu::Document beside the shown one,
 * and only then swaps it in, restores the remembered place and rebuilds thumbnails and outline.
 * Searches run as SearchJob runnables on their own pool and report through queued signals on a
 * shared SearchSignals carrier tagged with _search_serial; each cancel bumps the serial so late
 * deliveries are ignored. Hits are merged per page, flattened in page order for the canvas, and
 * the current hit is tracked both as a flat index and as a (page, hit-on-page) key. Printing
 * renders the chosen pages through mupdf and centres each one, scaled to fit, on the printer's
 * page.
 */
#include "app/viewer/panel.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/utils.h"
#include "app/viewer/canvas.h"
#include "app/viewer/password_dialog.h"
#include "app/viewer/thumbnails.h"
#include "app/widgets.h"
#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/mupdf/page_view.h"
#include "core/mupdf/thread_documents.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "core/settings/places.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRunnable>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

namespace folvio {

namespace {

// Searches run on a pool of their own, so they neither wait behind nor delay the page
// renders on the application-wide pool. A search takes two workers: each takes every other
// page outward from the page in view.
constexpr int SEARCH_WORKERS = 2;

// A static local is initialised once even with concurrent callers, so every search shares one pool
// whose thread cap is set before any job is queued.
QThreadPool& search_pool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(SEARCH_WORKERS);
        return p;
    }();
    return *pool;
}

// One search over a whole document, on the search thread. It delivers the pages with hits
// in page order: the first batch as soon as a hit is found, then at most every 50 ms, and
// stops at the first page after its cancel flag was set.
class SearchJob : public QRunnable {
public:
    // The job receives the path and password rather than the panel's Document, and shares the
    // cancel flag and the signal carrier with the panel. The shared pointers keep both alive for
    // as long as the job runs, even after the panel has started a new search or been destroyed.
    SearchJob(QString path, QString password, QString query, QList<int> pages, int serial, std::shared_ptr<std::atomic<bool>> cancel,
              std::shared_ptr<SearchSignals> carrier)
        : _path(std::move(path)), _password(std::move(password)), _query(std::move(query)), _pages(std::move(pages)), _serial(serial),
          _cancel(std::move(cancel)), _signals(std::move(carrier))
    {
        // The pool deletes the job once run returns, so the panel keeps no pointer to it.
        setAutoDelete(true);
    }

    void run() override
    {
        // This reference stays valid for the whole run because _cancel holds ownership of the
        // flag.
        const std::atomic<bool>& cancel = *_cancel;
        // The job was cancelled while still queued. It emits nothing, not even finished, which
        // does no harm: the flag is only set by _cancel_search, which has already moved the panel
        // to a new serial.
        if (cancel.load())
            return;
        // batch holds the pages found since the last emit. sent_any makes the first hit go out at
        // once, and since_sent throttles every later delivery.
        QList<mu::PageHits> batch;
        bool sent_any = false;
        QElapsedTimer since_sent;
        since_sent.start();
        try {
            // The document comes from mu::thread_document by path and password, not from the
            // Document the panel and canvas use.
            const mu::Document& doc = mu::thread_document(_path, _password);
            // complete is false when the search stopped early. The job then returns without
            // flushing the batch and without emitting finished.
            const bool complete = mu::search_pages(
                doc, _query, _pages,
                [&](const mu::PageHits& hits) {
                    batch.append(hits);
                    // For example, a first hit at 5 ms is sent immediately. Hits at 20 ms and 40
                    // ms are held, and a hit at 60 ms sends all three together, because 55 ms have
                    // passed since the first send.
                    if (!sent_any || since_sent.elapsed() >= 50) {
                        emit _signals->hits(_serial, batch);
                        batch.clear();
                        sent_any = true;
                        since_sent.restart();
                    }
                },
                [&cancel] { return cancel.load(); });
            // Runs once search_pages has returned, whether or not it completed, but is skipped if
            // the search throws.
            mu::release_parsed_objects(doc);
            if (!complete)
                return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "search in %s failed: %s\n", qPrintable(_path), e.what());
        }
        // Hits held back by the 50 ms throttle go out here, before finished, so the panel has
        // every page before it counts the job as done.
        if (!batch.isEmpty())
            emit _signals->hits(_serial, batch);
        emit _signals->finished(_serial);
    }

private:
    QString _path;
    QString _password;
    QString _query;
    // This worker's share of page indices from mu::search_share, searched in the order given.
    QList<int> _pages;
    // The panel's _search_serial when the job was started. The panel drops any delivery whose
    // serial no longer matches.
    int _serial;
    std::shared_ptr<std::atomic<bool>> _cancel;
    std::shared_ptr<SearchSignals> _signals;
};

// Counts Unicode code points rather than UTF-16 units. An emoji stored as a surrogate pair has a
// QString length of 2 but counts as 1 here.
int char_count(const QString& text)
{
    return int(text.toUcs4().size());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

PdfViewerPanel::PdfViewerPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("viewer_panel"));
    setMinimumWidth(260);
    setAcceptDrops(false);
    // The style property starts dark; update_theme later changes both it and _dark_mode together.
    setProperty("_dark_mode", true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header is built before _canvas exists. Its button lambdas read _canvas only when
    // clicked, and every button except open starts disabled.
    _build_header();
    layout->addWidget(_hdr);

    // Building the placeholder also fills the recent-files list, which looks up the placeholder's
    // layout, so the placeholder has to be built before anything else calls _refresh_recent.
    _build_placeholder();
    layout->addWidget(_placeholder, 1);

    _viewer_splitter = new QSplitter(Qt::Horizontal, this);
    _viewer_splitter->setObjectName(QStringLiteral("viewer_splitter"));
    // The side panel: the outline and the page thumbnails, a tab each.
    _side_tabs = new QTabWidget(_viewer_splitter);
    _side_tabs->setObjectName(QStringLiteral("viewer_side"));
    _side_tabs->setDocumentMode(true);
    // The tree stays hidden until _fill_toc finds outline entries.
    _toc_tree = new QTreeWidget();
    _toc_tree->setObjectName(QStringLiteral("toc_tree"));
    _toc_tree->setHeaderHidden(true);
    _toc_tree->setMinimumWidth(180);
    _toc_tree->hide();
    connect(_toc_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { _on_toc_item(item); });
    _thumbs = new ThumbnailView();
    // Choosing a thumbnail scrolls the canvas directly. The lambda runs only after the constructor
    // has assigned _canvas.
    connect(_thumbs, &ThumbnailView::page_chosen, this, [this](int page) { _canvas->go_to_page(page); });
    _side_tabs->addTab(_toc_tree, t(QStringLiteral("viewer.side_outline")));
    _side_tabs->addTab(_thumbs, t(QStringLiteral("viewer.side_pages")));
    _side_tabs->hide();
    // The canvas scrolls its pages itself.
    _canvas = new SelectCanvas(_viewer_splitter);
    // The side tabs take index 0 and the canvas index 1; the stretch factors, sizes and
    // collapsible flags below refer to these indices.
    _viewer_splitter->addWidget(_side_tabs);
    _viewer_splitter->addWidget(_canvas);
    _viewer_splitter->setStretchFactor(0, 0);
    _viewer_splitter->setStretchFactor(1, 1);
    // The starting proportions; only the side panel can be collapsed, the canvas cannot.
    _viewer_splitter->setSizes({220, 800});
    _viewer_splitter->setCollapsible(0, true);
    _viewer_splitter->setCollapsible(1, false);
    _viewer_splitter->hide();
    layout->addWidget(_viewer_splitter, 1);
    // The filter on the viewport catches Ctrl+wheel for zooming and resizes for re-fitting; see
    // eventFilter.
    _canvas->viewport()->installEventFilter(this);
    connect(_canvas, &SelectCanvas::scrolled, this, &PdfViewerPanel::_update_page_label);
    // Each scroll updates the header label and is also passed on to the panel's own listeners.
    connect(_canvas, &SelectCanvas::scrolled, this, &PdfViewerPanel::page_scrolled);

    _build_search_bar();
    layout->addWidget(_search_bar);

    _sel_status = new QLabel(t(QStringLiteral("viewer.select_copy")), this);
    _sel_status->setObjectName(QStringLiteral("viewer_sel_status"));
    _sel_status->setAlignment(Qt::AlignCenter);
    _sel_status->hide();
    layout->addWidget(_sel_status);

    // The shortcut belongs to the panel, so Ctrl+F works while any child of the panel has focus,
    // and it opens or closes the bar.
    auto* find = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    connect(find, &QShortcut::activated, this, &PdfViewerPanel::_toggle_search);

    // A zoom of 125 shows "125%". The page label is refreshed too, because a zoom can change which
    // page counts as current.
    connect(_canvas, &SelectCanvas::zoom_changed, this, [this](int percent) {
        _zoom_lbl->setText(QStringLiteral("%1%").arg(percent));
        _update_page_label();
    });
    connect(_canvas, &SelectCanvas::text_copied, this, &PdfViewerPanel::_on_text_copied);

    // Jobs may still hold the carrier after the panel is gone, and the last reference may be
    // dropped on a pool thread. The deleter therefore calls deleteLater, which hands the deletion
    // to the event loop of the thread that owns the object.
    _search_signals = std::shared_ptr<SearchSignals>(new SearchSignals, [](SearchSignals* s) { s->deleteLater(); });
    // Queued connections deliver the hits, emitted on pool threads, on the panel's thread, where
    // the panel's search state can be changed.
    connect(_search_signals.get(), &SearchSignals::hits, this, &PdfViewerPanel::_on_search_hits, Qt::QueuedConnection);
    connect(_search_signals.get(), &SearchSignals::finished, this, &PdfViewerPanel::_on_search_finished, Qt::QueuedConnection);

    // Runs after the header and search bar have added their buttons to _tinted, so every icon gets
    // its colour here.
    _tint_buttons();
}

// The place is saved first, while the document and canvas are still intact. The cancel then tells
// running jobs to stop at their next page.
PdfViewerPanel::~PdfViewerPanel()
{
    _remember_place();
    _cancel_search();
}

// Returns -1 when there is no document or the canvas has no pages; _remember_place skips saving in
// that case.
int PdfViewerPanel::current_page() const
{
    if (!_pdf_doc || _canvas->page_count() == 0)
        return -1;
    return _canvas->current_page();
}

int PdfViewerPanel::page_count() const
{
    return _canvas->page_count();
}

// Prefers the canvas's count. Before the canvas has pages, it asks mupdf, and returns 0 when there
// is no open document or the count fails.
int PdfViewerPanel::document_page_count() const
{
    if (_canvas->page_count() > 0)
        return _canvas->page_count();
    if (!_pdf_doc || !*_pdf_doc)
        return 0;
    try {
        return mu::page_count(*_pdf_doc);
    } catch (const std::exception&) {
        return 0;
    }
}

void PdfViewerPanel::go_to_page(int index)
{
    _canvas->go_to_page(index);
}

ZoomTarget* PdfViewerPanel::zoom_target() const
{
    return _canvas;
}

bool PdfViewerPanel::night_mode() const
{
    return _canvas->night_mode();
}

void PdfViewerPanel::focus_pages()
{
    _canvas->setFocus();
}

void PdfViewerPanel::close_document()
{
    _canvas->close_doc();
}

// Saves the page and zoom for the current path. _open looks them up again with find_place the next
// time this file is opened.
void PdfViewerPanel::_remember_place()
{
    const int page = current_page();
    if (page < 0 || _current_path.isEmpty())
        return;
    remember_place(_current_path, {page, _canvas->zoom_factor()});
}

// Each button starts disabled and without an icon. The icon name is stored in _tinted, and
// _tint_buttons sets the icon in the theme colour.
QPushButton* PdfViewerPanel::_nav_button(const QString& icon, const QString& tooltip_key)
{
    auto* button = new QPushButton(_hdr);
    button->setObjectName(QStringLiteral("viewer_nav_btn"));
    button->setFixedSize(28, 28);
    const QString tip = t(tooltip_key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setEnabled(false);
    _tinted.append({button, icon});
    return button;
}

void PdfViewerPanel::_build_header()
{
    _hdr = new QWidget(this);
    _hdr->setObjectName(QStringLiteral("viewer_header"));
    _hdr->setAttribute(Qt::WA_StyledBackground, true);
    _hdr->hide();
    auto* row = new QHBoxLayout(_hdr);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(6);
    _name_lbl = new QLabel(t(QStringLiteral("viewer.title")), _hdr);
    _name_lbl->setObjectName(QStringLiteral("viewer_title"));
    row->addWidget(_name_lbl, 1);

    // The only header button enabled from the start; _open enables the zoom, print and night
    // buttons.
    _open_btn = _nav_button(QStringLiteral("folder-open"), QStringLiteral("btn.open_pdf"));
    _open_btn->setEnabled(true);
    connect(_open_btn, &QPushButton::clicked, this, &PdfViewerPanel::_open_dialog);
    row->addWidget(_open_btn);

    // Hidden until _fill_toc decides whether there is an open document or an outline.
    _toc_btn = _nav_button(QStringLiteral("bookmark"), QStringLiteral("viewer.toc"));
    _toc_btn->hide();
    connect(_toc_btn, &QPushButton::clicked, this, &PdfViewerPanel::_toggle_toc);
    row->addWidget(_toc_btn);

    _zoom_out_btn = _nav_button(QStringLiteral("search-minus"), QStringLiteral("zoom.out"));
    connect(_zoom_out_btn, &QPushButton::clicked, this, [this] { _canvas->zoom_out(); });
    row->addWidget(_zoom_out_btn);
    _zoom_lbl = new QLabel(t(QStringLiteral("zoom.fit")), _hdr);
    _zoom_lbl->setObjectName(QStringLiteral("viewer_zoom_lbl"));
    _zoom_lbl->setAlignment(Qt::AlignCenter);
    _zoom_lbl->setMinimumWidth(52);
    row->addWidget(_zoom_lbl);
    _zoom_in_btn = _nav_button(QStringLiteral("search-plus"), QStringLiteral("zoom.in"));
    connect(_zoom_in_btn, &QPushButton::clicked, this, [this] { _canvas->zoom_in(); });
    row->addWidget(_zoom_in_btn);
    _fit_btn = _nav_button(QStringLiteral("compress-arrows-alt"), QStringLiteral("zoom.fit_tip"));
    // After a reset, the label shows the fit wording instead of a percentage.
    connect(_fit_btn, &QPushButton::clicked, this, [this] {
        _canvas->zoom_reset();
        _zoom_lbl->setText(t(QStringLiteral("zoom.fit")));
    });
    row->addWidget(_fit_btn);

    _prev_btn = _nav_button(QStringLiteral("chevron-left"), QStringLiteral("nav.prev_page"));
    connect(_prev_btn, &QPushButton::clicked, this, &PdfViewerPanel::_prev_page);
    row->addWidget(_prev_btn);
    // Placeholder text until _update_page_label has a page count to show.
    _page_lbl = new QLabel(QStringLiteral("— / —"), _hdr);
    _page_lbl->setObjectName(QStringLiteral("viewer_page_lbl"));
    _page_lbl->setAlignment(Qt::AlignCenter);
    row->addWidget(_page_lbl);
    _next_btn = _nav_button(QStringLiteral("chevron-right"), QStringLiteral("nav.next_page"));
    connect(_next_btn, &QPushButton::clicked, this, &PdfViewerPanel::_next_page);
    row->addWidget(_next_btn);

    _night_btn = _nav_button(QStringLiteral("moon"), QStringLiteral("viewer.night_mode"));
    // A checkable button, so toggled passes the new on or off state straight to the canvas.
    _night_btn->setCheckable(true);
    connect(_night_btn, &QPushButton::toggled, this, &PdfViewerPanel::_toggle_night_mode);
    row->addWidget(_night_btn);
    _print_btn = _nav_button(QStringLiteral("print"), QStringLiteral("viewer.print"));
    connect(_print_btn, &QPushButton::clicked, this, &PdfViewerPanel::_print_pdf);
    row->addWidget(_print_btn);
}

void PdfViewerPanel::_build_placeholder()
{
    _placeholder = new QWidget(this);
    _placeholder->setObjectName(QStringLiteral("viewer_ph_widget"));
    auto* column = new QVBoxLayout(_placeholder);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(14);

    _ph_btn = new QPushButton(fa_icon(QStringLiteral("folder-open"), QColor("#FFFFFF")), t(QStringLiteral("viewer.open_btn")),
                              _placeholder);
    _ph_btn->setObjectName(QStringLiteral("btn_primary"));
    _ph_btn->setFixedWidth(160);
    connect(_ph_btn, &QPushButton::clicked, this, &PdfViewerPanel::_open_dialog);
    column->addWidget(_ph_btn, 0, Qt::AlignHCenter);

    // Wrapped in a narrow viewer (a tool open in a small window), not cut at both ends.
    auto* hint = new LineFirstLabel(t(QStringLiteral("viewer.drag_hint")), _placeholder);
    hint->setObjectName(QStringLiteral("viewer_placeholder"));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    // The recent-files block is added to the column below the hint.
    _refresh_recent();
}

void PdfViewerPanel::_refresh_recent()
{
    // Rebuilt whenever the placeholder appears, so that it shows the list as it is now.
    if (_recent_box) {
        // Deleting the box also deletes its rows and buttons, so the two pointer lists are cleared
        // before they can point at deleted widgets.
        delete _recent_box;
        _recent_box = nullptr;
    }
    _recent_links.clear();
    _recent_del_btns.clear();
    // Relies on the placeholder's layout being the QVBoxLayout created in _build_placeholder.
    auto* column = static_cast<QVBoxLayout*>(_placeholder->layout());
    const QStringList recent = get_recent_files();
    if (recent.isEmpty())
        return;
    _recent_box = new QWidget(_placeholder);
    _recent_box->setMaximumWidth(400);
    auto* box = new QVBoxLayout(_recent_box);
    box->setContentsMargins(0, 16, 0, 0);
    box->setSpacing(4);
    auto* title = new QLabel(t(QStringLiteral("viewer.recent")), _recent_box);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 10pt; font-weight: 600; opacity: 0.7;"));
    box->addWidget(title);
    // Only the first five entries are considered, and files that no longer exist are skipped.
    // Fewer than five rows may therefore appear, or only the title if none of the five exists.
    for (const QString& path : recent.mid(0, 5)) {
        if (!QFileInfo(path).isFile())
            continue;
        auto* row = new QWidget(_recent_box);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* link = new QPushButton(QStringLiteral("📄  ") + QFileInfo(path).fileName(), row);
        link->setFlat(true);
        link->setObjectName(QStringLiteral("recent_link"));
        link->setToolTip(path);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(_recent_link_style(true));
        // The path is captured by value, so the link opens that file even after the recent list
        // changes.
        connect(link, &QPushButton::clicked, this, [this, path] { load(path); });
        line->addWidget(link, 1);
        auto* remove = new QPushButton(row);
        remove->setObjectName(QStringLiteral("recent_remove"));
        remove->setFlat(true);
        remove->setFixedSize(28, 28);
        remove->setCursor(Qt::PointingHandCursor);
        const QString tip = t(QStringLiteral("btn.remove"));
        remove->setToolTip(tip);
        remove->setAccessibleName(tip);
        remove->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid transparent; background: transparent; }"
                                             "QPushButton:hover { background: rgba(239,68,68,0.15); border-radius: 4px; }"
                                             "QPushButton:focus { border: 1px solid %1; border-radius: 4px; }")
                                  .arg(QLatin1String(ACCENT)));
        // The row is captured so that removing a file hides just that row, without rebuilding the
        // list.
        connect(remove, &QPushButton::clicked, this, [this, path, row] { _remove_recent(path, row); });
        line->addWidget(remove);
        _recent_links.append(link);
        _recent_del_btns.append(remove);
        box->addWidget(row);
    }
    column->addWidget(_recent_box, 0, Qt::AlignHCenter);
    // The icons and link styles are set here for the current theme, because _tint_buttons may
    // already have run before these buttons existed.
    const QColor color(_dark_mode ? TEXT_SEC : LQ);
    for (QPushButton* b : std::as_const(_recent_del_btns))
        b->setIcon(fa_icon(QStringLiteral("trash-alt"), color));
    for (QPushButton* link : std::as_const(_recent_links))
        link->setStyleSheet(_recent_link_style(_dark_mode));
}

void PdfViewerPanel::_build_search_bar()
{
    _search_bar = new QWidget(this);
    _search_bar->setObjectName(QStringLiteral("search_bar"));
    _search_bar->setAttribute(Qt::WA_StyledBackground, true);
    _search_bar->hide();
    auto* row = new QHBoxLayout(_search_bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    _search_input = new QLineEdit(_search_bar);
    _search_input->setObjectName(QStringLiteral("search_input"));
    _search_input->setPlaceholderText(t(QStringLiteral("search.placeholder")));
    // Return steps to the next hit, or starts a search when there are no hits yet.
    connect(_search_input, &QLineEdit::returnPressed, this, &PdfViewerPanel::_search_next);
    // Every edit restarts the search for the trimmed text.
    connect(_search_input, &QLineEdit::textChanged, this, &PdfViewerPanel::_on_search_text);
    row->addWidget(_search_input, 1);
    _search_lbl = new QLabel(_search_bar);
    _search_lbl->setObjectName(QStringLiteral("search_count"));
    _search_lbl->setAlignment(Qt::AlignCenter);
    _search_lbl->setMinimumWidth(60);
    row->addWidget(_search_lbl);
    // Shared by the three search buttons: the same size and object name as the header buttons, and
    // added to _tinted so the theme colours them. Unlike the header buttons, these stay enabled.
    auto button = [this, row](const QString& icon, const QString& key) {
        auto* b = new QPushButton(_search_bar);
        b->setObjectName(QStringLiteral("viewer_nav_btn"));
        b->setFixedSize(28, 28);
        const QString tip = t(key);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        _tinted.append({b, icon});
        row->addWidget(b);
        return b;
    };
    _search_prev_btn = button(QStringLiteral("chevron-up"), QStringLiteral("search.prev"));
    connect(_search_prev_btn, &QPushButton::clicked, this, &PdfViewerPanel::_search_prev);
    _search_next_btn = button(QStringLiteral("chevron-down"), QStringLiteral("search.next"));
    connect(_search_next_btn, &QPushButton::clicked, this, &PdfViewerPanel::_search_next);
    _search_close_btn = button(QStringLiteral("times"), QStringLiteral("search.close"));
    connect(_search_close_btn, &QPushButton::clicked, this, &PdfViewerPanel::_close_search);
    // Escape closes the bar, just as the close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), _search_input);
    connect(escape, &QShortcut::activated, this, &PdfViewerPanel::_close_search);
}

void PdfViewerPanel::paintEvent(QPaintEvent*)
{
    _paint_bg(this);
}

// ---------------------------------------------------------------------------------------
// Loading

void PdfViewerPanel::load(const QString& path)
{
    _open(path);
    emit loaded(path);
}

// Returns nullopt when the user declines the dialog, otherwise the typed password.
std::optional<QString> PdfViewerPanel::_ask_password(const QString& file_name, bool wrong)
{
    PdfPasswordDialog dialog(file_name, wrong, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.password();
}

bool PdfViewerPanel::_open(const QString& path)
{
    // An empty path or something that is not a regular file is refused without a message.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // The extension check ignores case, so "Report.PDF" is accepted.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        prompts::warning(this, t(QStringLiteral("viewer.invalid_format")), t(QStringLiteral("viewer.invalid_msg")));
        return false;
    }
    // Files that cannot be a PDF at all are named as such, before any parser sees them.
    if (const OpenError problem = classify_unreadable(path, QString()); problem.problem() != OpenProblem::Damaged) {
        prompts::critical(this, t(QStringLiteral("viewer.error_open")), problem.message());
        return false;
    }
    // The new document is opened beside the one shown, which stays open and usable until
    // the new one has opened.
    auto doc = std::make_shared<mu::Document>();
    QString password;
    try {
        // A password the user already gave for this file (or for the document a pipeline
        // result was written from) opens it without asking again; otherwise the user is
        // asked until one opens it or the question is declined.
        OpenRequest request;
        // The wrong flag is passed to the dialog so it can show that the previous password was
        // rejected.
        request.ask = [&](bool wrong) { return _ask_password(QFileInfo(path).fileName(), wrong); };
        // Receives the password that opened the file. It is kept for the canvas, the thumbnails
        // and the search jobs, which are all handed the path together with it.
        request.unlocked_with = &password;
        *doc = mu::open(path, request);
        // A file whose pages cannot even be counted, or that has none left after repair, is
        // refused here rather than shown as an empty tab.
        if (mu::page_count(*doc) <= 0)
            throw OpenError(OpenProblem::NoPages, path);
    } catch (const CancelledError&) {
        // A declined password dialog ends the open without any message.
        doc->close();
        return false;
    } catch (const OpenError& e) {
        doc->close();
        prompts::critical(this, t(QStringLiteral("viewer.error_open")), e.message());
        return false;
    } catch (const std::exception& e) {
        // Any other exception is reported as a damaged file, with the library's own text.
        doc->close();
        prompts::critical(this, t(QStringLiteral("viewer.error_open")),
                          OpenError(OpenProblem::Damaged, path, QString::fromUtf8(e.what())).message());
        return false;
    }

    // The old search is cancelled and the old place saved before the path and document are
    // replaced. current_page and _remember_place both read the previous document's state.
    _cancel_search();
    _remember_place();
    if (_pdf_doc)
        _pdf_doc->close();
    _current_path = path;
    _pdf_doc = doc;
    _pdf_password = password;
    _canvas->load(doc, path, password);
    // The view starts at the top; a saved place, if there is one, then moves it.
    _canvas->scroll_to_y(0);
    // Back where the reader left this document.
    if (const auto place = find_place(path))
        _canvas->restore_place(place->page, place->zoom);

    _placeholder->hide();
    _viewer_splitter->show();
    _sel_status->show();
    _name_lbl->setText(QFileInfo(path).fileName());
    _zoom_lbl->setText(t(QStringLiteral("zoom.fit")));
    // Previous and next are left to _update_page_label, which enables them according to the
    // current page.
    for (QPushButton* b : {_zoom_out_btn, _zoom_in_btn, _fit_btn, _print_btn, _night_btn})
        b->setEnabled(true);
    // The thumbnails are given the page rectangles only after the canvas has loaded the document.
    _thumbs->set_document(path, password, _canvas->page_rects());
    _build_toc();

    // Hits of the previous document mean nothing in this one: search the new one for what
    // the open bar holds, or drop them.
    _clear_search_results();
    _search_lbl->clear();
    _canvas->set_search_highlights({}, -1);
    const QString query = _search_input->text().trimmed();
    if (!_search_bar->isHidden() && !query.isEmpty())
        _run_search(query);
    _update_page_label();
    return true;
}

// Saves the place first, while current_page can still read the open document. It then clears the
// search, the canvas and the document. Afterwards current_page returns -1 and document_page_count
// returns 0.
void PdfViewerPanel::reset_to_empty()
{
    _remember_place();
    _cancel_search();
    _clear_search_results();
    _search_lbl->clear();
    _canvas->set_search_highlights({}, -1);
    _canvas->close_doc();
    if (_pdf_doc)
        _pdf_doc->close();
    _pdf_doc.reset();
    _current_path.clear();
    _pdf_password.clear();
    _viewer_splitter->hide();
    _toc_tree->clear();
    _toc_tree->hide();
    _side_tabs->hide();
    _thumbs->clear_document();
    _toc_btn->hide();
    _sel_status->hide();
    _hdr->hide();
    // The recent list is rebuilt before the placeholder is shown, so it reflects the list as it is
    // now.
    _refresh_recent();
    _placeholder->show();
    _name_lbl->setText(t(QStringLiteral("viewer.title")));
    _update_page_label();
}

void PdfViewerPanel::_open_dialog()
{
    // The dialog returns an empty path when cancelled, and then nothing is loaded.
    const QString path = prompts::open_file(window(), t(QStringLiteral("btn.open_pdf")), dialog_start_dir(),
                                            t(QStringLiteral("file_filter.pdf")));
    if (!path.isEmpty())
        load(path);
}

// Rewrites recent_files without every entry whose normalized path matches, and keeps entries that
// are not strings. A missing or non-array list is written back as an empty array. If reading or
// writing fails, the config is left as it was, and the row is hidden either way.
void PdfViewerPanel::_remove_recent(const QString& path, QWidget* row)
{
    try {
        if (std::optional<Json> map = read_config_strict()) {
            const QString target = normalize_path(path);
            Json kept = Json::array();
            if (map->contains("recent_files") && (*map)["recent_files"].is_array())
                for (const Json& entry : (*map)["recent_files"])
                    if (!entry.is_string() || normalize_path(QString::fromStdString(entry.get<std::string>())) != target)
                        kept.push_back(entry);
            (*map)["recent_files"] = kept;
            _atomic_write_config(*map);
        }
    } catch (const std::exception&) {
    }
    row->hide();
}

// %1 is the hover background, light on dark and dark on light; %2 is the accent colour for the
// focus border.
QString PdfViewerPanel::_recent_link_style(bool dark)
{
    return QStringLiteral("QPushButton#recent_link { text-align: left; padding: 4px 12px; border: 1px solid transparent; "
                          "background: transparent; font-size: 10pt; }"
                          "QPushButton#recent_link:hover { background: %1; border-radius: 6px; }"
                          "QPushButton#recent_link:focus { border: 1px solid %2; border-radius: 6px; }")
        .arg(dark ? QStringLiteral("rgba(255,255,255,0.05)") : QStringLiteral("rgba(0,0,0,0.05)"), QLatin1String(ACCENT));
}

// ---------------------------------------------------------------------------------------
// Outline

void PdfViewerPanel::_build_toc()
{
    _toc_tree->clear();
    QList<mu::OutlineEntry> entries;
    // A failure to read the outline is treated as a document with no outline.
    try {
        if (_pdf_doc && *_pdf_doc)
            entries = mu::outline(*_pdf_doc);
    } catch (const std::exception&) {
        entries.clear();
    }
    _fill_toc(entries);
}

void PdfViewerPanel::_fill_toc(const QList<mu::OutlineEntry>& entries)
{
    _toc_tree->clear();
    // The pages are always there to show; the outline only when the document has one, and
    // then the side panel opens on it.
    _toc_btn->setVisible(!entries.isEmpty() || (_pdf_doc && *_pdf_doc));
    _toc_btn->setEnabled(true);
    if (entries.isEmpty()) {
        _toc_tree->hide();
        // With no outline, the outline tab is hidden, the pages tab becomes current, and the side
        // panel closes.
        _side_tabs->setTabVisible(0, false);
        _side_tabs->setCurrentIndex(1);
        _side_tabs->hide();
        return;
    }
    _side_tabs->setTabVisible(0, true);
    _side_tabs->setCurrentIndex(0);
    // Entries nested deeper than a reader can follow are shown at the deepest level kept (a
    // tree item frees its children recursively, so a file's depth must not become ours).
    constexpr int MAX_TOC_DEPTH = 32;
    // A stack of the open ancestors. For levels 1, 2, 2, 1, the first entry is a root, the second
    // its child, the third a sibling of the second (the level-2 item is popped), and the fourth a
    // new root.
    QList<QPair<int, QTreeWidgetItem*>> stack;
    for (const mu::OutlineEntry& entry : std::as_const(entries)) {
        // Levels past 32 are clamped, so entries at levels 40 and 50 both become children of the
        // nearest level-31 ancestor.
        const int level = std::min(entry.level, MAX_TOC_DEPTH);
        while (!stack.isEmpty() && stack.last().first >= level)
            stack.removeLast();
        auto* item = stack.isEmpty() ? new QTreeWidgetItem(_toc_tree) : new QTreeWidgetItem(stack.last().second);
        item->setText(0, entry.title);
        item->setToolTip(0, entry.title);
        // A negative page is stored as 0, so such an entry leads to the first page.
        item->setData(0, Qt::UserRole, std::max(0, entry.page));
        stack.append({level, item});
    }
    // Levels 0 and 1 start expanded; deeper levels stay collapsed.
    _toc_tree->expandToDepth(1);
    _toc_tree->show();
    _side_tabs->show();
}

void PdfViewerPanel::_on_toc_item(QTreeWidgetItem* item)
{
    if (!item)
        return;
    _canvas->go_to_page(item->data(0, Qt::UserRole).toInt());
}

void PdfViewerPanel::_toggle_toc()
{
    // On showing, the canvas gets the rest of the width but at least 800 px. A 900 px splitter
    // gets {220, 800}, and a 1400 px one gets {220, 1180}.
    const bool show = _side_tabs->isHidden();
    _side_tabs->setVisible(show);
    if (show)
        _viewer_splitter->setSizes({220, std::max(800, _viewer_splitter->width() - 220)});
    // At fit width, the relayout is queued for 50 ms later instead of run here, so it happens
    // after this visibility change has been handled.
    if (_canvas->at_fit_width())
        QTimer::singleShot(50, _canvas, &SelectCanvas::_layout_and_schedule);
}

// Unlike _toggle_toc, this lays the canvas out at once, and only at fit width.
void PdfViewerPanel::relayout_fit_width()
{
    if (_canvas->at_fit_width())
        _canvas->_layout_and_schedule();
}

// ---------------------------------------------------------------------------------------
// Scrolling, pages, zoom, night mode

void PdfViewerPanel::_update_page_label()
{
    // With no pages, the label shows dashes and both arrows are disabled.
    const int total = _canvas->page_count();
    if (total == 0) {
        _page_lbl->setText(QStringLiteral("— / —"));
        _prev_btn->setEnabled(false);
        _next_btn->setEnabled(false);
        return;
    }
    const int idx = _canvas->current_page();
    // The label is 1-based: index 0 of 12 reads "1 / 12". Previous is disabled on the first page
    // and next on the last.
    _page_lbl->setText(QStringLiteral("%1 / %2").arg(idx + 1).arg(total));
    _thumbs->set_current_page(idx);
    _prev_btn->setEnabled(idx > 0);
    _next_btn->setEnabled(idx < total - 1);
}

void PdfViewerPanel::_prev_page()
{
    if (_canvas->page_count() == 0)
        return;
    // Both steps stop at the ends and do not wrap around.
    const int idx = _canvas->current_page();
    if (idx > 0)
        _canvas->go_to_page(idx - 1);
}

void PdfViewerPanel::_next_page()
{
    if (_canvas->page_count() == 0)
        return;
    const int idx = _canvas->current_page();
    if (idx < _canvas->page_count() - 1)
        _canvas->go_to_page(idx + 1);
}

bool PdfViewerPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _canvas->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // With Ctrl held, a positive vertical delta zooms in and anything else, including 0,
            // zooms out. Returning true keeps the viewport from also scrolling.
            if (wheel->modifiers() & Qt::ControlModifier) {
                if (wheel->angleDelta().y() > 0)
                    _canvas->zoom_in();
                else
                    _canvas->zoom_out();
                return true;
            }
        } else if (event->type() == QEvent::Resize) {
            // A zero-delay timer runs the re-fit after the resize has been processed, and only
            // when the canvas is at fit width.
            if (_canvas->at_fit_width())
                QTimer::singleShot(0, _canvas, &SelectCanvas::_layout_and_schedule);
        }
    }
    // All other events, and all other watched objects, pass through unchanged.
    return QWidget::eventFilter(watched, event);
}

void PdfViewerPanel::_toggle_night_mode(bool on)
{
    _canvas->set_night_mode(on);
}

// Stores the theme for later rebuilds and sets the style property. The icons of the header, search
// and recent buttons, and the recent link styles, are then redone in the new colours.
void PdfViewerPanel::update_theme(bool dark)
{
    _dark_mode = dark;
    setProperty("_dark_mode", dark);
    _canvas->set_dark_mode(dark);
    _tint_buttons();
    const QColor color(dark ? TEXT_SEC : LQ);
    for (QPushButton* b : std::as_const(_recent_del_btns))
        b->setIcon(fa_icon(QStringLiteral("trash-alt"), color));
    for (QPushButton* link : std::as_const(_recent_links))
        link->setStyleSheet(_recent_link_style(dark));
    update();
}

void PdfViewerPanel::_tint_buttons()
{
    // TEXT_SEC colours the icons on the dark theme and LQ on the light theme.
    const QColor color(_dark_mode ? TEXT_SEC : LQ);
    for (const auto& [button, icon] : std::as_const(_tinted))
        button->setIcon(fa_icon(icon, color));
    for (QPushButton* b : std::as_const(_recent_del_btns))
        b->setIcon(fa_icon(QStringLiteral("trash-alt"), color));
}

// ---------------------------------------------------------------------------------------
// Copy notice

void PdfViewerPanel::_on_text_copied(const QString& text)
{
    // For "héllo" the count is 5, so the plural message is shown with n = 5. Exactly one character
    // uses its own message.
    if (!text.isEmpty()) {
        const auto count = char_count(text);
        _sel_status->setText(count == 1 ? t(QStringLiteral("viewer.copied_one"))
                                        : t(QStringLiteral("viewer.copied"), {{QStringLiteral("n"), count}}));
        _sel_status->setStyleSheet(QStringLiteral("color: #0D9488; padding: 4px;"));
    } else {
        // An empty copy means the selection held no text; the amber style marks it as a warning.
        _sel_status->setText(t(QStringLiteral("viewer.no_text")));
        _sel_status->setStyleSheet(QStringLiteral("color: #D97706; padding: 4px;"));
    }
    // After 4 s the usual hint and default style return. Because this is the timer's context
    // object, the reset does not run once the panel is destroyed.
    QTimer::singleShot(4000, this, [this] {
        _sel_status->setText(t(QStringLiteral("viewer.select_copy")));
        _sel_status->setStyleSheet(QString());
    });
}

// ---------------------------------------------------------------------------------------
// Search

void PdfViewerPanel::_toggle_search()
{
    if (!_search_bar->isHidden()) {
        _close_search();
        return;
    }
    _search_bar->show();
    _search_input->setFocus();
    // Selecting all lets the next keystrokes replace the previous query.
    _search_input->selectAll();
}

void PdfViewerPanel::_cancel_search()
{
    // Running jobs see the flag and stop at their next page. They keep their own pointer to it, so
    // only the panel's reference is released here.
    if (_search_cancel)
        _search_cancel->store(true);
    _search_cancel.reset();
    ++_search_serial;  // whatever the old search still delivers is dropped
}

void PdfViewerPanel::_clear_search_results()
{
    // Resets hits, the current hit and _search_moved, so the next search again follows its first
    // hit.
    _search_results = {};
    _search_current = -1;
    _search_hits = 0;
    _hits_by_page.clear();
    _search_current_key.reset();
    _search_moved = false;
}

int PdfViewerPanel::_search_total() const
{
    return _search_hits;
}

void PdfViewerPanel::_on_search_text(const QString& text)
{
    // Text made only of whitespace counts as empty: it cancels the search and clears the
    // highlights.
    const QString query = text.trimmed();
    if (query.isEmpty()) {
        _cancel_search();
        _clear_search_results();
        _search_lbl->clear();
        _canvas->set_search_highlights({}, -1);
        return;
    }
    _run_search(query);
}

void PdfViewerPanel::_run_search(const QString& query)
{
    // Without an open document nothing runs, and the previous results are left as they were.
    if (!_pdf_doc || !*_pdf_doc)
        return;
    _cancel_search();
    _clear_search_results();
    _search_lbl->clear();
    _canvas->set_search_highlights({}, -1);
    _search_query = query;
    _search_cancel = std::make_shared<std::atomic<bool>>(false);
    // From the page in view: the first hit shown is the first at or after it.
    const int count = _canvas->page_count() > 0 ? _canvas->page_count() : mu::page_count(*_pdf_doc);
    // current_page returns -1 when there is nothing open, so the start is clamped to page 0.
    _search_start_page = std::max(0, current_page());
    // A one-page document needs only one worker.
    const int workers = count > 1 ? SEARCH_WORKERS : 1;
    // Set before any job starts, so every finished signal counts down from the full number of
    // workers.
    _search_jobs_left = workers;
    for (int w = 0; w < workers; ++w)
        search_pool().start(new SearchJob(_current_path, _pdf_password, query, mu::search_share(count, _search_start_page, w, workers),
                                          _search_serial, _search_cancel, _search_signals));
}

void PdfViewerPanel::_on_search_hits(int serial, const QList<mu::PageHits>& pages)
{
    // A delivery from a cancelled search carries an older serial and is dropped.
    if (serial != _search_serial)
        return;
    // The workers deliver pages out of order: the hits are kept in page order.
    for (const mu::PageHits& hits : pages) {
        // Re-delivering a page replaces its rectangles, and the total changes only by the
        // difference. If page 3 first had 2 hits and now has 5, the total grows by 3, not 5.
        _search_hits += int(hits.rects.size()) - int(_hits_by_page.value(hits.page).size());
        _hits_by_page.insert(hits.page, hits.rects);
    }
    _search_results.clear();
    QList<QPair<int, QRectF>> flat;
    // _hits_by_page is ordered by page, so this rebuilds the flat list in page order whichever
    // worker delivered first.
    for (auto it = _hits_by_page.constBegin(); it != _hits_by_page.constEnd(); ++it) {
        _search_results.append(mu::PageHits{it.key(), it.value()});
        for (const QRectF& r : it.value())
            flat.append({it.key(), r});
    }
    // The canvas keeps its current hit index while the list is replaced; the index is corrected
    // below.
    _canvas->set_search_highlights(flat, _canvas->current_search_hit());
    if (_search_hits == 0)
        return;
    // Until the reader moves, the current hit is the first at or after the starting page
    // (a later delivery can bring one nearer); after that it stays on its hit.
    bool scroll = false;
    if (!_search_moved) {
        std::optional<QPair<int, int>> first;
        // With the search started on page 7 and hits on pages 2 and 9, the first hit is (9, 0).
        // With only page 2 found so far, there is no first hit until every worker is done.
        for (auto it = _hits_by_page.lowerBound(_search_start_page); it != _hits_by_page.constEnd() && !first; ++it)
            first = QPair<int, int>{it.key(), 0};
        // Once no workers are left, the search wraps to the document's first hit, for example (2,
        // 0) in the case above.
        if (!first && _search_jobs_left == 0)
            first = QPair<int, int>{_hits_by_page.firstKey(), 0};
        // The view scrolls only when the target changes, so repeated deliveries do not jump back
        // to a hit already shown.
        if (first && first != _search_current_key) {
            _search_current_key = first;
            scroll = true;
        }
    }
    // The key is turned back into a flat index, because pages delivered later may have been
    // inserted before it.
    _search_current = _search_current_key ? _flat_index(*_search_current_key) : -1;
    if (_search_current < 0 && _search_jobs_left == 0)
        _search_current = 0;
    _update_search_highlight(scroll);
}

// Adds up the hit counts of earlier pages, then adds the index on the key's page, clamped to that
// page's last hit. With {2: 2 hits, 9: 3 hits}, the key (9, 1) gives 2 + 1 = 3. A page that is not
// in the map gives -1.
int PdfViewerPanel::_flat_index(const QPair<int, int>& key) const
{
    int index = 0;
    for (auto it = _hits_by_page.constBegin(); it != _hits_by_page.constEnd(); ++it) {
        if (it.key() == key.first)
            return index + std::min(key.second, int(it.value().size()) - 1);
        index += int(it.value().size());
    }
    return -1;
}

// Marks the reader as having moved, so later deliveries keep this hit as current. Index 3 with {2:
// 2 hits, 9: 3 hits} is stored as (9, 1).
void PdfViewerPanel::_set_current_hit(int index)
{
    _search_current = index;
    _search_moved = true;
    int at = 0;
    for (auto it = _hits_by_page.constBegin(); it != _hits_by_page.constEnd(); ++it) {
        if (index < at + int(it.value().size())) {
            _search_current_key = QPair<int, int>{it.key(), index - at};
            break;
        }
        at += int(it.value().size());
    }
    _update_search_highlight();
}

void PdfViewerPanel::_on_search_finished(int serial)
{
    if (serial != _search_serial)
        return;
    // Only the last worker to finish goes past this point.
    if (--_search_jobs_left > 0)
        return;
    // Dropping the flag marks the search as no longer running.
    _search_cancel.reset();
    // Every hit lay before the starting page: the first of the document is shown.
    if (_search_hits > 0 && _search_current < 0)
        _on_search_hits(serial, {});
    if (_search_hits == 0) {
        // With no hits, the label reads "0 / 0".
        _search_lbl->setText(QStringLiteral("0 / 0"));
        _search_current = -1;
        _canvas->set_search_highlights({}, -1);
    }
    // Listeners receive the final total, including 0.
    emit search_finished(_search_hits);
}

void PdfViewerPanel::_search_next()
{
    if (_search_hits == 0) {
        const QString query = _search_input->text().trimmed();
        // The search for this very text is still running: its hits are on their way.
        if (query.isEmpty() || (_search_running() && query == _search_query))
            return;
        _run_search(query);
        return;
    }
    // Wraps from the last hit to the first: hit 4 of 5 goes to 0. A current of -1 goes to 0.
    _set_current_hit((_search_current + 1) % _search_hits);
}

void PdfViewerPanel::_search_prev()
{
    if (_search_hits == 0)
        return;
    // Wraps from the first hit to the last: hit 0 of 5 goes to (0 - 1 + 5) % 5 = 4.
    _set_current_hit((_search_current - 1 + _search_hits) % _search_hits);
}

void PdfViewerPanel::_update_search_highlight(bool scroll)
{
    // The label is 1-based, so a current of -1 reads "0 / n".
    _search_lbl->setText(QStringLiteral("%1 / %2").arg(_search_current + 1).arg(_search_hits));
    // The canvas holds the hits flattened in page order (appended as they arrive).
    _canvas->set_current_search_hit(_search_current);
    const QList<QPair<int, QRectF>>& flat = _canvas->search_highlights();
    if (scroll && _search_current >= 0 && _search_current < flat.size()) {
        const auto& [page, rect] = flat[_search_current];
        if (page < _canvas->page_count()) {
            // The target is the value scroll_to_page gives for the page, plus the hit's top
            // converted from points to pixels, minus 100 px of room above the hit. A page at 5000,
            // a hit top of 200 pt and 1.5 px per point give 5000 + 300 - 100 = 5200.
            _canvas->scroll_to_y(_canvas->scroll_to_page(page) + qint64(rect.top() * _canvas->pixels_per_point()) - 100);
        }
    }
}

void PdfViewerPanel::_close_search()
{
    // Closing also cancels and clears, so reopening the bar starts with no hits until the text
    // changes or Return is pressed.
    _search_bar->hide();
    _cancel_search();
    _clear_search_results();
    _search_lbl->clear();
    _canvas->set_search_highlights({}, -1);
}

// ---------------------------------------------------------------------------------------
// Printing

QList<int> PdfViewerPanel::_pages_to_print(const QPrinter& printer, int page_count, int current_page)
{
    QList<int> pages;
    switch (printer.printRange()) {
    // Page numbers are clamped to 1..page_count, so "1-3, 7" on a five-page file gives 0, 1, 2. An
    // empty range list falls through to printing every page.
    case QPrinter::PageRange:
        // Every range the dialog took ("1-3, 7" prints four pages), in the order given.
        for (const QPageRanges::Range& range : printer.pageRanges().toRangeList())
            for (int number = std::max(1, range.from); number <= std::min(range.to, page_count); ++number)
                pages.append(number - 1);
        if (!printer.pageRanges().isEmpty())
            break;
        [[fallthrough]];
    case QPrinter::AllPages:
    // A Selection choice prints every page, just like AllPages.
    case QPrinter::Selection:
        for (int i = 0; i < page_count; ++i)
            pages.append(i);
        break;
    case QPrinter::CurrentPage:
        // The current page is clamped into range; a document with no pages prints nothing.
        if (page_count > 0)
            pages.append(std::clamp(current_page, 0, page_count - 1));
        break;
    }
    // Pages are reversed after they are chosen, so a range is printed last page first as well.
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());
    return pages;
}

bool PdfViewerPanel::_print_pages(QPrinter& printer, const QList<int>& pages)
{
    // Returns false when there is no document or the painter cannot start on the printer.
    if (!_pdf_doc || !*_pdf_doc)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Pages are rendered at the printer's resolution up to 300 dots per inch: beyond that a
    // page image grows to hundreds of megabytes (an A4 page at 1200 dpi is 139 million
    // pixels) without a visible gain on paper.
    const double dpi = std::min(printer.resolution(), 300);
    bool first = true;
    for (int index : pages) {
        // Every page after the first starts on a new sheet.
        if (!first)
            printer.newPage();
        first = false;
        QImage image;
        try {
            mu::RenderOptions options;
            // A 600 dpi printer is capped at 300, which gives a scale of 300 / 72 ≈ 4.17 pixels
            // per point.
            options.scale = dpi / 72.0;
            options.annotations = true;
            options.print = true;
            image = mu::render_page(*_pdf_doc, index, options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "printing page %d failed: %s\n", index + 1, e.what());
            // A page that fails to render is reported on stderr and skipped, and printing goes on
            // with the next page.
            continue;
        }
        const QRect viewport = painter.viewport();
        // The smaller ratio fits the whole image and keeps its aspect ratio. A 2480×3508 image on
        // a 4960×7016 viewport scales by 2. The result is then centred on the page.
        const double scale = std::min(double(viewport.width()) / image.width(), double(viewport.height()) / image.height());
        const QSizeF size(image.width() * scale, image.height() * scale);
        const QRectF target(viewport.x() + (viewport.width() - size.width()) / 2, viewport.y() + (viewport.height() - size.height()) / 2,
                            size.width(), size.height());
        painter.drawImage(target, image);
    }
    painter.end();
    return true;
}

void PdfViewerPanel::_print_pdf()
{
    if (!_pdf_doc || !*_pdf_doc)
        return;
    int count = 0;
    try {
        // The count comes from mupdf rather than the canvas; if it fails, the dialog is not shown.
        count = mu::page_count(*_pdf_doc);
    } catch (const std::exception&) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(_current_path).fileName());
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(t(QStringLiteral("viewer.print")));
    // The dialog's page numbers are limited to 1..count, and the whole document is selected at
    // first.
    dialog.setMinMax(1, count);
    dialog.setFromTo(1, count);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The canvas's current page is clamped by _pages_to_print if it is out of range.
    const int current = _canvas->current_page();
    _print_pages(printer, _pages_to_print(printer, count, current));
}

}  // namespace folvio
