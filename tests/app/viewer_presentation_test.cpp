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
#include <QTimer>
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

// The page counter at the bottom of the screen, and the timer that hides it.
QLabel* counter(const PresentationWidget& shown)
{
    return only_child<QLabel>(shown, QStringLiteral("counter"));
}

QTimer* counter_timer(const PresentationWidget& shown)
{
    return only_child<QTimer>(shown, QStringLiteral("counter_timer"));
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
    EXPECT_EQ(shown->current_page(), 4);
    EXPECT_TRUE(shown->windowState() & Qt::WindowFullScreen);
    ASSERT_TRUE(wait_until([&] { return !shown->page_image().isNull(); }));
    QLabel* count = counter(*shown);
    QTimer* count_timer = counter_timer(*shown);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(count_timer, nullptr);
    EXPECT_EQ(count->text(), "5 / 20");  // the page of the total
    EXPECT_FALSE(count->isHidden());
    EXPECT_TRUE(count_timer->isActive());
    EXPECT_EQ(count_timer->interval(), 3000);
    EXPECT_TRUE(wait_until([&] { return count->isHidden(); }, 4000));

    // The whole page fits the screen and is centred.
    const QSizeF logical = shown->page_image().deviceIndependentSize();
    const QRect screen = shown->screen()->geometry();
    EXPECT_TRUE(std::abs(logical.width() - screen.width()) <= 1 || std::abs(logical.height() - screen.height()) <= 1);
    EXPECT_LE(logical.width(), screen.width() + 1);
    EXPECT_LE(logical.height(), screen.height() + 1);

    press(shown, Qt::Key_Right);
    EXPECT_EQ(shown->current_page(), 5);
    EXPECT_EQ(count->text(), "6 / 20");
    press(shown, Qt::Key_Backspace);
    press(shown, Qt::Key_PageUp);
    EXPECT_EQ(shown->current_page(), 3);
    press(shown, Qt::Key_End);
    EXPECT_EQ(shown->current_page(), 19);
    count->hide();
    press(shown, Qt::Key_Space);  // already on the last page: nothing, not even the counter
    EXPECT_EQ(shown->current_page(), 19);
    EXPECT_TRUE(count->isHidden());
    press(shown, Qt::Key_Home);
    EXPECT_EQ(shown->current_page(), 0);
    count->hide();
    press(shown, Qt::Key_Left);
    EXPECT_EQ(shown->current_page(), 0);
    EXPECT_TRUE(count->isHidden());
    press(shown, Qt::Key_A);  // other keys do nothing
    EXPECT_EQ(shown->current_page(), 0);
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
    // The page renders only with the panel's password.
    EXPECT_TRUE(wait_until([&] { return !shown->page_image().isNull(); }));

    // A page that cannot be opened leaves the screen black; the counter still shows.
    PresentationWidget wrong(path, QStringLiteral("bad"), 1, 3);
    QLabel* count = counter(wrong);
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(wait_until([&] { return count->text() == "2 / 3"; }));
    EXPECT_TRUE(wrong.page_image().isNull());
    press(&wrong, Qt::Key_Down);
    EXPECT_EQ(wrong.current_page(), 2);
    EXPECT_EQ(count->text(), "3 / 3");
    shown->close();
}
