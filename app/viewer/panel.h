#pragma once
// A workspace tab's viewer: a placeholder with the recent files while empty; once a PDF is
// loaded, its outline beside the page canvas (which scrolls itself), a search bar and a one-line
// selection status. The panel opens the document (asking for a password when needed) and
// owns search, outline, page navigation, zoom, night mode and printing. GUI thread only.
//
// The search runs on workers of its own and delivers its hits page by page; a new
// query, a new document or closing the bar cancels the one under way, so typing into a
// long document never waits for a search.

#include "core/mupdf/owners.h"
#include "core/mupdf/search.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace folvio {

class SelectCanvas;
class ThumbnailView;
class ZoomTarget;

// Carries a search's hits from its worker to the panel (queued onto the GUI thread).
class SearchSignals : public QObject {
    Q_OBJECT
signals:
    void hits(int serial, const QList<folvio::mu::PageHits>& pages);
    void finished(int serial);
};

class PdfViewerPanel : public QWidget {
    Q_OBJECT
public:
    explicit PdfViewerPanel(QWidget* parent = nullptr);
    ~PdfViewerPanel() override;

    // The single entry point for showing a file. Emits loaded(path) once the request has
    // been handled, whether or not the file could be opened; current_path() equals path
    // exactly when it was. A refused or failed load (not a file, not ".pdf", cannot be
    // opened, password prompt cancelled) leaves the document shown before untouched.
    void load(const QString& path);
    QString current_path() const { return _current_path; }
    // The page at the top of the view (zero-based); −1 without a document.
    int current_page() const;
    // The pages laid out in the canvas (0 until the first layout of a document).
    int page_count() const;
    // The open document's page count, known from the moment it opened (0 without one).
    int document_page_count() const;
    // The open document's password (empty when it has none).
    const QString& password() const { return _pdf_password; }
    // Puts the top of a page at the top of the view.
    void go_to_page(int index);
    // The zoom the window's zoom group drives.
    ZoomTarget* zoom_target() const;
    bool night_mode() const;
    // Gives the keyboard to the pages.
    void focus_pages();
    // Stops the canvas's renders; the window does this before it deletes a closed tab.
    void close_document();
    void update_theme(bool dark);
    // Lays the pages out again when the panel shows a document at fit width.
    void relayout_fit_width();
    void _toggle_toc();
    void _toggle_search();
    void _print_pdf();
    void _toggle_night_mode(bool on);
    // Back to the empty state of a new tab (the window does this to the last tab it closes).
    void reset_to_empty();

    // The pages a print dialog's choice covers, zero-based, in printing order.
    static QList<int> _pages_to_print(const QPrinter& printer, int page_count, int current_page = 0);
    // Prints those pages of the open document on a printer that is ready; false when there
    // is no document or the painter cannot start.
    bool _print_pages(QPrinter& printer, const QList<int>& pages);

    // Search
    void _run_search(const QString& query);
    void _search_next();
    void _search_prev();
    void _close_search();
    // The total number of hits found so far.
    int _search_total() const;
    bool _search_running() const { return _search_cancel != nullptr; }

    // Navigation
    void _next_page();
    // Fills the tree from the outline flattened in document order; hides it when empty.
    void _fill_toc(const QList<mu::OutlineEntry>& entries);
    void _on_toc_item(QTreeWidgetItem* item);
    void _on_text_copied(const QString& text);

signals:
    void loaded(const QString& path);
    // The view moved to another place in the document.
    void page_scrolled();
    // A search ran through every page (total: the number of hits).
    void search_finished(int total);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keeps the open document's page and zoom for the next time it is opened.
    void _remember_place();
    void _on_search_text(const QString& text);
    void _update_search_highlight(bool scroll = true);
    void _update_page_label();
    void _prev_page();
    void _build_toc();
    void _open_dialog();
    void _remove_recent(const QString& path, QWidget* row);
    static QString _recent_link_style(bool dark);

    // Opens the file; true when it is now shown.
    bool _open(const QString& path);
    // Asks for the password; nullopt when the dialog was cancelled.
    std::optional<QString> _ask_password(const QString& file_name, bool wrong);
    void _cancel_search();
    void _clear_search_results();
    void _on_search_hits(int serial, const QList<mu::PageHits>& pages);
    void _on_search_finished(int serial);
    void _build_header();
    void _build_placeholder();
    void _refresh_recent();
    void _build_search_bar();
    QPushButton* _nav_button(const QString& icon, const QString& tooltip_key);
    void _tint_buttons();

    // Every button with its icon name, re-tinted on a theme change.
    QList<QPair<QPushButton*, QString>> _tinted;
    std::shared_ptr<SearchSignals> _search_signals;
    std::shared_ptr<std::atomic<bool>> _search_cancel;  // set while a search runs
    int _search_serial = 0;

    QString _current_path;
    std::shared_ptr<mu::Document> _pdf_doc;
    QString _pdf_password;
    QList<mu::PageHits> _search_results;
    int _search_current = -1;
    QList<QPushButton*> _recent_links;
    QList<QPushButton*> _recent_del_btns;
    bool _dark_mode = true;

    QWidget* _hdr = nullptr;
    QLabel* _name_lbl = nullptr;
    QPushButton* _open_btn = nullptr;
    QPushButton* _toc_btn = nullptr;
    QPushButton* _zoom_out_btn = nullptr;
    QLabel* _zoom_lbl = nullptr;
    QPushButton* _zoom_in_btn = nullptr;
    QPushButton* _fit_btn = nullptr;
    QPushButton* _prev_btn = nullptr;
    QLabel* _page_lbl = nullptr;
    QPushButton* _next_btn = nullptr;
    QPushButton* _night_btn = nullptr;
    QPushButton* _print_btn = nullptr;

    QWidget* _placeholder = nullptr;
    QPushButton* _ph_btn = nullptr;
    QWidget* _recent_box = nullptr;

    QSplitter* _viewer_splitter = nullptr;
    QTabWidget* _side_tabs = nullptr;  // outline and thumbnails
    QTreeWidget* _toc_tree = nullptr;
    ThumbnailView* _thumbs = nullptr;
    SelectCanvas* _canvas = nullptr;

    QWidget* _search_bar = nullptr;
    QLineEdit* _search_input = nullptr;
    QLabel* _search_lbl = nullptr;
    QPushButton* _search_prev_btn = nullptr;
    QPushButton* _search_next_btn = nullptr;
    QPushButton* _search_close_btn = nullptr;

    QLabel* _sel_status = nullptr;
    int _search_hits = 0;  // rectangles found so far by the current search
    int _search_jobs_left = 0;
    int _search_start_page = 0;
    // Hits by page (the workers deliver out of order) and the current hit as (page, n-th
    // rectangle on it), so that it stays on its hit while earlier pages' hits come in.
    QMap<int, QList<QRectF>> _hits_by_page;
    std::optional<QPair<int, int>> _search_current_key;
    bool _search_moved = false;  // the reader stepped to another hit
    int _flat_index(const QPair<int, int>& key) const;
    void _set_current_hit(int index);
    QString _search_query;  // the query of the search under way or last finished
};

}  // namespace folvio
