// Presentation mode started from the main window: the start page, the counter, the keys,
// fitting the page to the screen, and an encrypted document.

#include "app/viewer/canvas.h"
#include "app/viewer/panel.h"
#include "app/viewer/presentation.h"
#include "app/window/window.h"
#include "core/settings/config.h"
#include "support/fixtures.h"
#include "viewer_support.h"
#include "window_support.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

void press(QWidget* w, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

PresentationWidget* presentation(MainWindow& win)
{
    return qobject_cast<PresentationWidget*>(win.presentation());
}

class ViewerPresentation : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(config_path()); }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        QFile::remove(config_path());
    }
};

}  // namespace

TEST_F(ViewerPresentation, StartsAtTheTopPageAndStepsWithTheKeys)
{
    TempDir dir;
    MainWindow win;
    win.resize(1000, 700);
    win.show();
    win._start_presentation();  // an empty tab: nothing happens
    EXPECT_EQ(win.presentation(), nullptr);

    win._load_and_track(make_pdf(dir.path(), "twenty.pdf", 20));
    PdfViewerPanel* panel = win._viewer();
    ASSERT_TRUE(wait_until([&] { return parts(*panel).canvas->page_count() == 20; }));
    settle();
    parts(*panel).canvas->scroll_to_y(parts(*panel).canvas->scroll_to_page(4) + 10);
    win._start_presentation();
    PresentationWidget* shown = presentation(win);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->_current, 4);
    EXPECT_EQ(shown->_total, 20);
    EXPECT_TRUE(shown->windowState() & Qt::WindowFullScreen);
    ASSERT_TRUE(wait_until([&] { return !shown->_pixmap.isNull(); }));
    EXPECT_EQ(shown->_counter->text(), "5 / 20");
    EXPECT_FALSE(shown->_counter->isHidden());
    EXPECT_TRUE(shown->_hide_timer->isActive());
    EXPECT_EQ(shown->_hide_timer->interval(), 3000);
    EXPECT_TRUE(wait_until([&] { return shown->_counter->isHidden(); }, 4000));

    // The whole page fits the screen and is centred.
    const QSizeF logical = shown->_pixmap.deviceIndependentSize();
    const QRect screen = shown->screen()->geometry();
    EXPECT_TRUE(std::abs(logical.width() - screen.width()) <= 1 || std::abs(logical.height() - screen.height()) <= 1);
    EXPECT_LE(logical.width(), screen.width() + 1);
    EXPECT_LE(logical.height(), screen.height() + 1);

    press(shown, Qt::Key_Right);
    EXPECT_EQ(shown->_current, 5);
    EXPECT_EQ(shown->_counter->text(), "6 / 20");
    press(shown, Qt::Key_Backspace);
    press(shown, Qt::Key_PageUp);
    EXPECT_EQ(shown->_current, 3);
    press(shown, Qt::Key_End);
    EXPECT_EQ(shown->_current, 19);
    shown->_counter->hide();
    press(shown, Qt::Key_Space);  // already on the last page: nothing, not even the counter
    EXPECT_EQ(shown->_current, 19);
    EXPECT_TRUE(shown->_counter->isHidden());
    press(shown, Qt::Key_Home);
    EXPECT_EQ(shown->_current, 0);
    shown->_counter->hide();
    press(shown, Qt::Key_Left);
    EXPECT_EQ(shown->_current, 0);
    EXPECT_TRUE(shown->_counter->isHidden());
    press(shown, Qt::Key_A);  // other keys do nothing
    EXPECT_EQ(shown->_current, 0);
    // The viewer's scroll position is left alone.
    EXPECT_EQ(parts(*panel).canvas->page_at_y(parts(*panel).canvas->scroll_y()), 4);

    // Starting again replaces the widget; Escape closes and deletes it.
    win._start_presentation();
    PresentationWidget* second = presentation(win);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, shown);
    press(second, Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return win.presentation() == nullptr; }));
}

TEST_F(ViewerPresentation, EncryptedDocumentIsShownWithItsPassword)
{
    TempDir dir;
    PdfPlan plan = PdfPlan::numbered(3);
    plan.encryption = Encryption::Aes256;
    plan.user_password = QStringLiteral("user");
    plan.owner_password = QStringLiteral("owner");
    const QString path = make_pdf(dir.file("locked.pdf"), plan);
    MainWindow win;
    win.show();
    {
        PasswordAnswers answers({QStringLiteral("user")});
        win._load_and_track(path);
    }
    ASSERT_EQ(win._viewer()->current_path(), path);
    win._start_presentation();
    PresentationWidget* shown = presentation(win);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->_password, "user");
    EXPECT_TRUE(wait_until([&] { return !shown->_pixmap.isNull(); }));

    // A page that cannot be opened leaves the screen black; the counter still shows.
    PresentationWidget wrong(path, QStringLiteral("bad"), 1, 3);
    wrong._render();
    EXPECT_TRUE(wrong._pixmap.isNull());
    EXPECT_EQ(wrong._counter->text(), "2 / 3");
    press(&wrong, Qt::Key_Down);
    EXPECT_EQ(wrong._current, 2);
    shown->close();
}
