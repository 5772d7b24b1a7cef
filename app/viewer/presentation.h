#pragma once
// Presentation mode: one page at a time, as large as the screen allows, on a black
// full-screen window without a mouse pointer; the keyboard steps through the pages and a
// counter shows for 3 seconds after every change. GUI thread only.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace folvio {

class PresentationWidget : public QWidget {
    Q_OBJECT
public:
    // A top-level window for the PDF at path (opened with password when it needs one),
    // starting at page index start of total pages. The first page is rendered on the next
    // turn of the event loop; the caller shows the widget.
    PresentationWidget(const QString& path, const QString& password, int start, int total);

    // The page shown (zero-based).
    int current_page() const { return _current; }
    // The page as drawn on the screen (at the screen's device pixel ratio); null until it is
    // rendered, or when it cannot be.
    const QPixmap& page_image() const { return _pixmap; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Opens the file, renders the current page to fit the screen at the screen's device
    // pixel ratio (annotations included), then shows the counter. A page that cannot be
    // opened or rendered leaves the screen black.
    void _render();
    void _update_counter();

    QString _path;
    QString _password;
    int _current = 0;
    int _total = 0;
    QPixmap _pixmap;
    bool _ready = false;
    QLabel* _counter = nullptr;     // object name "counter"
    QTimer* _hide_timer = nullptr;  // object name "counter_timer"
};

}  // namespace folvio
