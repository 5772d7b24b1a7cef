// Every tool page, at the narrowest tool area of the smallest window, in every language:
// no text of a label, button or combo box may be cut off, and the form never scrolls
// sideways (long texts wrap, or the form scrolls down).

#include "app/catalogue.h"
#include "app/styles.h"
#include "app/utils.h"
#include "app/widgets.h"
#include "app/window/window.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"
#include "support/fixtures.h"
#include "window_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace folvio;
using namespace folvio::testing;

namespace {

// The problems of one widget tree, as "kind 'text' (needs N, has M)".
QStringList clipped_texts(QWidget* root)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || label->textFormat() == Qt::RichText ||
            label->text().contains(QLatin1Char('<')))
            continue;
        if (label->wordWrap()) {
            // A wrapped text may take many lines, but no word may be wider than its line.
            const int room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
            const int needed = longest_word_width(label->fontMetrics(), label->text());
            if (needed > room + 1)
                out << QStringLiteral("wrapped label '%1': a word needs %2, has %3").arg(label->text()).arg(needed).arg(room);
            continue;
        }
        const int needed = label->fontMetrics().horizontalAdvance(label->text().split(QLatin1Char('\n')).first());
        const int room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
        if (needed > room + 1)
            out << QStringLiteral("label '%1' (needs %2, has %3)").arg(label->text()).arg(needed).arg(room);
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty())
            continue;
        // The text and icon with a little room, and the padding the style sheet gives the
        // button (its text is drawn inside that padding, and cut at its edge).
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int padding = qobject_cast<QPushButton*>(button) && contents.isValid() ? button->width() - contents.width() : 0;
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + icon + (padding > 0 ? padding : 8);
        if (needed > button->width() + 1)
            out << QStringLiteral("button '%1' (needs %2, has %3)").arg(button->text()).arg(needed).arg(button->width());
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(root))
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect text_room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i) {
            const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
            if (needed > text_room.width())
                out << QStringLiteral("combo '%1' (needs %2, has %3; combo %4 in %5)")
                           .arg(combo->itemText(i))
                           .arg(needed)
                           .arg(text_room.width())
                           .arg(combo->width())
                           .arg(combo->parentWidget()->width());
        }
    }
    for (QScrollArea* area : root->findChildren<QScrollArea*>()) {
        // A page canvas (its widget sized by the zoom, not by the area) may scroll sideways.
        if (!area->isVisibleTo(root) || !area->horizontalScrollBar()->isVisible() || !area->widgetResizable())
            continue;
        // Name the widest thing in the form, which is what pushes it.
        QString widest;
        int widest_width = 0;
        for (QWidget* child : area->widget()->findChildren<QWidget*>())
            if (child->isVisibleTo(area) && child->minimumSizeHint().width() > widest_width && child->parentWidget() == area->widget()) {
                widest_width = child->minimumSizeHint().width();
                widest = QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ') + child->objectName();
            }
        out << QStringLiteral("a form that scrolls sideways (viewport %1, content %2, widest %3 at %4)")
                   .arg(area->viewport()->width())
                   .arg(area->widget()->minimumSizeHint().width())
                   .arg(widest)
                   .arg(widest_width);
    }
    return out;
}

// Buttons and labels of root that the window's right or bottom edge cuts off.
QStringList cut_by_the_window(QWidget* root, QWidget* window)
{
    QStringList out;
    QList<QWidget*> widgets;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        widgets << b;
    for (QLabel* l : root->findChildren<QLabel*>())
        widgets << l;
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(window) || w->width() == 0)
            continue;
        // Inside a scroll area a widget may lie below the fold; only the sides count there.
        bool scrolled = false;
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            scrolled = scrolled || qobject_cast<QScrollArea*>(p);
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (r.right() >= window->width() || (!scrolled && r.bottom() >= window->height()))
            out << QStringLiteral("%1 '%2' at %3,%4 %5×%6 is cut by the window")
                       .arg(QString::fromLatin1(w->metaObject()->className()))
                       .arg(qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text()
                                                              : qobject_cast<QLabel*>(w)->text())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
    }
    return out;
}

class PageFit : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        QFile::remove(config_path());
        // The program's own look: its stylesheet sets the fonts and paddings that decide
        // whether a text fits.
        init_style_resources();
        QApplication::setPalette(_make_palette(true));
        qApp->setStyleSheet(STYLE);
    }
    void TearDown() override
    {
        set_current_language(QStringLiteral("en"));
        qApp->setStyleSheet(QString());
        QFile::remove(config_path());
    }
};

}  // namespace

TEST_P(PageFit, EveryToolPageFitsTheSmallestWindow)
{
    set_current_language(QString::fromLatin1(GetParam()));
    MainWindow win;
    win.resize(860, 540);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    // With a document in view, so that the pages open in compact mode over it, as they do
    // for most users.
    TempDir dir;
    win._load_and_track(make_pdf(dir.path(), "a_document_with_a_long_name.pdf", 3));
    QStringList problems;
    for (const QString& problem : clipped_texts(parts(win).workspace_bar) + cut_by_the_window(parts(win).workspace_bar, &win))
        problems << QStringLiteral("workspace bar: ") + problem;
    for (int tool = 0; tool < int(NAV_KEYS.size()); ++tool) {
        win._activate_tool(tool);
        QApplication::processEvents();
        QWidget* page = parts(win).tool_stack->currentWidget();
        QStringList found = clipped_texts(page);
        // The editor fills the window: its controls and the workspace bar above it must
        // all be in view.
        if (tool == win._edit_tool_idx())
            found << cut_by_the_window(page, &win) << cut_by_the_window(parts(win).workspace_bar, &win);
        for (const QString& problem : found)
            problems << NAV_KEYS[size_t(tool)].nav_key + QStringLiteral(": ") + problem;
        win._activate_tool(tool);  // closes the tool area again
    }
    // The sidebar's tool names fit too.
    for (int row = 0; row < parts(win).nav_list->count(); ++row) {
        QListWidgetItem* item = parts(win).nav_list->item(row);
        if (item->isHidden() || item->text().trimmed().isEmpty())
            continue;
        // Group headings have no icon and a font of their own.
        const bool heading = item->data(Qt::UserRole).toInt() < 0;
        const QRect text_room = parts(win).nav_list->visualItemRect(item).adjusted(
            heading ? 16 : parts(win).nav_list->iconSize().width() + 16, 0, -8, 0);
        const QFontMetrics metrics(heading ? item->font() : parts(win).nav_list->font());
        const int needed = metrics.horizontalAdvance(item->text().trimmed());
        if (needed > text_room.width())
            problems << QStringLiteral("sidebar: '%1' (needs %2, has %3)").arg(item->text()).arg(needed).arg(text_room.width());
    }
    EXPECT_TRUE(problems.isEmpty()) << GetParam() << ":\n" << problems.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, PageFit, ::testing::Values("en", "pt", "es", "fr", "de", "zh", "it", "nl"));
