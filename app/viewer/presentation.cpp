/*
 * Shows one PDF page at a time, fitted to the screen, in a black full-screen top-level widget, and
 * launches it from the main window. Each page change goes through _render, which reopens the file,
 * rasterises the page into _pixmap at the screen's device pixel ratio, refreshes the counter and
 * asks for a repaint. paintEvent only centres that pixmap. The counter is shown on every render or
 * resize and hidden by a single-shot timer that each change restarts.
 */
#include "app/viewer/presentation.h"

#include "app/viewer/canvas.h"
#include "app/viewer/panel.h"
#include "app/window/window.h"
#include "core/mupdf/document.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace folvio {

PresentationWidget::PresentationWidget(const QString& path, const QString& password, int start, int total)
    : QWidget(nullptr), _path(path), _password(password), _current(start), _total(total)
{
    setStyleSheet(QStringLiteral("background: #000000;"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::BlankCursor);
    setWindowState(Qt::WindowFullScreen);

    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("counter"));
    _counter->setStyleSheet(
        QStringLiteral("background: rgba(0,0,0,0.6); color: white; padding: 6px 16px; border-radius: 8px; font-size: 14px;"));
    _counter->setAlignment(Qt::AlignCenter);
    _counter->hide();
    _hide_timer = new QTimer(this);
    _hide_timer->setObjectName(QStringLiteral("counter_timer"));
    _hide_timer->setSingleShot(true);
    connect(_hide_timer, &QTimer::timeout, _counter, &QWidget::hide);

    // The first render waits for the event loop, so the caller can set the geometry and show the
    // widget before it runs.
    QTimer::singleShot(0, this, &PresentationWidget::_render);
    // Set last, so resize events that arrive during construction, before the counter exists, do
    // nothing.
    _ready = true;
}

void PresentationWidget::_render()
{
    _pixmap = QPixmap();
    try {
        OpenRequest request;
        request.password = _password;
        request.remembered = false;
        // The document is opened anew on every render, and nothing is kept between pages.
        const mu::Document doc = mu::open(_path, request);
        const mu::Page page = mu::load_page(doc, _current);
        // With no known screen, the widget's own size and a ratio of 1 are used. A non-positive
        // ratio also becomes 1.
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, width(), height());
        double d = screen ? screen->devicePixelRatio() : 1.0;
        if (d <= 0)
            d = 1.0;
        const QRectF rect = mu::page_rect(page);
        if (rect.width() <= 0 || rect.height() <= 0)
            throw Error("the page has no area");
        // The whole page fits: a 612×792 pt page on a 1920×1080 screen gives min(3.14, 1.36) =
        // 1.36, so the page is about 835×1080 logical pixels.
        const double zoom = std::min(area.width() / rect.width(), area.height() / rect.height());
        mu::RenderOptions options;
        // The scale is in device pixels: at ratio 2 that page is about 1670×2160 pixels. Tagging
        // the pixmap with the ratio makes it paint at 835×1080.
        options.scale = zoom * d;
        options.annotations = true;
        QPixmap pixmap = QPixmap::fromImage(mu::render_page(page, options));
        pixmap.setDevicePixelRatio(d);
        _pixmap = pixmap;
    } catch (const std::exception&) {
        _pixmap = QPixmap();
    }
    _update_counter();
    update();
}

void PresentationWidget::_update_counter()
{
    _counter->setText(QStringLiteral("%1 / %2").arg(_current + 1).arg(_total));
    _counter->adjustSize();
    _counter->move(width() / 2 - _counter->width() / 2, height() - 50);
    _counter->show();
    _counter->raise();
    // Restarting the timer keeps the counter up for 3 s after the latest change.
    _hide_timer->start(3000);
}

void PresentationWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor("#000000"));
    if (_pixmap.isNull())
        return;
    const double dpr = _pixmap.devicePixelRatio() > 0 ? _pixmap.devicePixelRatio() : 1.0;
    // The pixmap's logical size keeps the centring in widget units: an 835-wide page on a
    // 1920-wide widget is drawn at x = 542.
    const double w = _pixmap.width() / dpr, h = _pixmap.height() / dpr;
    painter.drawPixmap(QPoint(int((width() - w) / 2), int((height() - h) / 2)), _pixmap);
}

void PresentationWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Space:
    case Qt::Key_PageDown:
        if (_current < _total - 1) {
            ++_current;
            _render();
        }
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Backspace:
    case Qt::Key_PageUp:
        if (_current > 0) {
            --_current;
            _render();
        }
        return;
    case Qt::Key_Home:
        // Home and End re-render even on the page already shown. End with no pages goes to index
        // 0.
        _current = 0;
        _render();
        return;
    case Qt::Key_End:
        _current = std::max(0, _total - 1);
        _render();
        return;
    default:
        return;
    }
}

void PresentationWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!_ready)
        return;
    _update_counter();
    QTimer::singleShot(0, this, &PresentationWidget::_render);
}

// The presentation button and F5.
void MainWindow::_start_presentation()
{
    PdfViewerPanel* panel = _viewer();
    if (!panel || panel->current_path().isEmpty())
        return;
    // Right after a load, before the canvas's first layout, the document still knows its
    // pages; the presentation then starts at the first.
    const int total = panel->document_page_count();
    // A negative current page becomes the first page.
    const int start = std::max(0, panel->current_page());
    if (_presentation)
        _presentation->deleteLater();
    auto* widget = new PresentationWidget(panel->current_path(), panel->password(), start, total);
    widget->setAttribute(Qt::WA_DeleteOnClose);
    // A top-level widget has no parent to take it down with the window.
    connect(this, &QObject::destroyed, widget, &QObject::deleteLater);
    _presentation = widget;
    // Covers the window's screen even where no window manager carries out the full-screen
    // state.
    if (QScreen* screen = this->screen()) {
        widget->setGeometry(screen->geometry());
        widget->setWindowState(Qt::WindowFullScreen);  // a new geometry clears the state
    }
    widget->show();
}

}  // namespace folvio
