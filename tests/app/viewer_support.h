#pragma once
// Helpers of the viewer's widget tests: waiting for background work, a shown canvas, mouse
// events with explicit button state, and answering the password dialog.

#include "app/viewer/canvas.h"
#include "app/viewer/password_dialog.h"
#include "core/mupdf/document.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>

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

    bool rendered(int page) const { return page < canvas->page_count() && !canvas->entries()[size_t(page)].pixmap.isNull(); }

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
        wrong_shown << !dialog->_wrong_lbl->isHidden();
        const std::optional<QString> answer = _answers.isEmpty() ? std::nullopt : _answers.takeFirst();
        if (!answer) {
            dialog->reject();
            return;
        }
        dialog->_password_edit->setText(*answer);
        emit dialog->_password_edit->returnPressed();
    }

    QList<std::optional<QString>> _answers;
    QTimer _timer;
    QPointer<PdfPasswordDialog> _last;
};

}  // namespace folvio::testing
