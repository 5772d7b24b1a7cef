#pragma once
// Helpers of the viewer's widget tests: waiting for background work, a shown canvas, mouse
// events with explicit button state, and answering the password dialog.

#include "app/viewer/canvas.h"
#include "app/viewer/panel.h"
#include "app/viewer/password_dialog.h"
#include "app/viewer/thumbnails.h"
#include "core/mupdf/document.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace folvio::testing {

// Processes events until pred holds or timeout_ms pass; returns whether it held.
inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets queued deliveries and zero-delay timers run for a moment.
inline void settle(int ms = 100)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline std::shared_ptr<mu::Document> open_shared(const QString& path, const QString& password = {})
{
    auto doc = std::make_shared<mu::Document>(mu::open_document(path));
    if (!password.isEmpty())
        mu::authenticate(*doc, password);
    return doc;
}

// The one child of root of type T with that object name (any name when empty); null when
// there is none or more than one.
template <typename T>
T* only_child(const QObject& root, const QString& name = {})
{
    const QList<T*> found = root.findChildren<T*>(name);
    return found.size() == 1 ? found.first() : nullptr;
}

// The button of root whose tooltip is the translation of key.
inline QPushButton* button_tipped(const QObject& root, const QString& key)
{
    const QString tip = t(key);
    for (QPushButton* button : root.findChildren<QPushButton*>())
        if (button->toolTip() == tip || button->accessibleName() == tip)
            return button;
    return nullptr;
}

// The parts of a viewer panel, found as they are now by their names, types and tooltips.
struct PanelParts {
    SelectCanvas* canvas;
    QWidget* header;
    QLabel* title;
    QLabel* zoom_lbl;
    QLabel* page_lbl;
    QPushButton* toc_btn;
    QPushButton* fit_btn;
    QPushButton* night_btn;
    QPushButton* print_btn;
    QWidget* placeholder;
    QSplitter* splitter;
    QTabWidget* side_tabs;
    QTreeWidget* toc_tree;
    ThumbnailView* thumbs;
    QWidget* search_bar;
    QLineEdit* search_input;
    QLabel* search_count;
    QLabel* sel_status;
    QList<QPushButton*> recent_links;
    QList<QPushButton*> recent_removes;
};

inline PanelParts parts(const PdfViewerPanel& panel)
{
    return PanelParts{only_child<SelectCanvas>(panel),
                      only_child<QWidget>(panel, QStringLiteral("viewer_header")),
                      only_child<QLabel>(panel, QStringLiteral("viewer_title")),
                      only_child<QLabel>(panel, QStringLiteral("viewer_zoom_lbl")),
                      only_child<QLabel>(panel, QStringLiteral("viewer_page_lbl")),
                      button_tipped(panel, QStringLiteral("viewer.toc")),
                      button_tipped(panel, QStringLiteral("zoom.fit_tip")),
                      button_tipped(panel, QStringLiteral("viewer.night_mode")),
                      button_tipped(panel, QStringLiteral("viewer.print")),
                      only_child<QWidget>(panel, QStringLiteral("viewer_ph_widget")),
                      only_child<QSplitter>(panel, QStringLiteral("viewer_splitter")),
                      only_child<QTabWidget>(panel, QStringLiteral("viewer_side")),
                      only_child<QTreeWidget>(panel, QStringLiteral("toc_tree")),
                      only_child<ThumbnailView>(panel),
                      only_child<QWidget>(panel, QStringLiteral("search_bar")),
                      only_child<QLineEdit>(panel, QStringLiteral("search_input")),
                      only_child<QLabel>(panel, QStringLiteral("search_count")),
                      only_child<QLabel>(panel, QStringLiteral("viewer_sel_status")),
                      panel.findChildren<QPushButton*>(QStringLiteral("recent_link")),
                      panel.findChildren<QPushButton*>(QStringLiteral("recent_remove"))};
}

// A canvas whose view is about width × height, shown offscreen.
struct CanvasHost {
    SelectCanvas* canvas;

    CanvasHost(int width = 600, int height = 500) : canvas(new SelectCanvas)
    {
        canvas->resize(width, height);
        canvas->show();
    }

    // Jobs still running would otherwise report files the test has already removed.
    ~CanvasHost()
    {
        delete canvas;
        QThreadPool::globalInstance()->waitForDone();
    }

    // Loads the file and waits for the first layout.
    bool load(const QString& path, const QString& password = {})
    {
        canvas->load(open_shared(path, password), path, password);
        return wait_until([this] { return canvas->page_count() > 0; });
    }

    bool rendered(int page) const { return page < canvas->page_count() && !canvas->page_image(page).isNull(); }

    bool wait_rendered(int page)
    {
        return wait_until([this, page] { return rendered(page); });
    }

    void scroll_to(qint64 y) { canvas->scroll_to_y(y); }
};

inline void send_mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A left-button drag from a to b (a click when they are close).
inline void drag(QWidget* w, QPoint a, QPoint b)
{
    send_mouse(w, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    send_mouse(w, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    send_mouse(w, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
}

// Answers the password dialogs that open from now on, one answer each, in order: a
// password is typed and accepted, nullopt cancels. Records whether each dialog showed its
// wrong-password line.
class PasswordAnswers : public QObject {
public:
    explicit PasswordAnswers(QList<std::optional<QString>> answers) : _answers(std::move(answers))
    {
        _timer.setInterval(10);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { poll(); });
        _timer.start();
    }

    QList<bool> wrong_shown;  // one entry per dialog answered

private:
    void poll()
    {
        auto* dialog = qobject_cast<PdfPasswordDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog == _last)
            return;
        _last = dialog;
        auto* wrong = only_child<QLabel>(*dialog, QStringLiteral("wrong_lbl"));
        wrong_shown << (wrong && !wrong->isHidden());
        const std::optional<QString> answer = _answers.isEmpty() ? std::nullopt : _answers.takeFirst();
        auto* field = only_child<QLineEdit>(*dialog, QStringLiteral("password_edit"));
        if (!answer || !field) {
            dialog->reject();
            return;
        }
        field->setText(*answer);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QList<std::optional<QString>> _answers;
    QTimer _timer;
    QPointer<PdfPasswordDialog> _last;
};

}  // namespace folvio::testing
