/*
 * Builds the widgets the tool pages share: header and action bar, section and info labels, a
 * scroll area, single-file and multi-PDF drop zones, a colour swatch button and labels that elide
 * or keep their line. Several of them carry dynamic properties ("has_file", "drag_active",
 * "tight", "short_page") that the style sheet matches, and each change of one is followed by a
 * repolish so the matching rules take effect. Two event filters, each made once and parented to
 * the application object, let squeezed text buttons give up their padding and keep an unfocused
 * drop-down list or number field from taking the mouse wheel. DropFileEdit shows a path through
 * _show_path, which set_path and set_path_silently reach directly and a drop or the file dialog
 * reaches through set_path, and clear() takes it back to its placeholder.
 */
#include "app/widgets.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/utils.h"
#include "core/settings/i18n.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace folvio {

namespace {
// Red that reads on the danger button's background in both themes.
constexpr const char* DANGER_ICON = "#EF4444";
}  // namespace

namespace {
// Colour of the drop zones' icons and clear button while no file is shown; _show_path switches
// them to other colours and clear() brings this one back.
const QColor MUTED("#4A5568");
}

// A multiple-file open dialog that starts in dialog_start_dir(), limited by the translated PDF
// filter.
QStringList pick_pdfs(QWidget* parent)
{
    return prompts::open_files(parent, t(QStringLiteral("btn.select_pdfs")), dialog_start_dir(), t(QStringLiteral("file_filter.pdf")));
}

// An empty start directory is passed on to prompts::directory.
QString pick_folder(QWidget* parent)
{
    return prompts::directory(parent, t(QStringLiteral("btn.select_folder")), QString());
}

// Qt does not re-evaluate style sheet selectors on its own when a dynamic property changes;
// unpolish followed by polish makes the style match the widget again, and update() repaints it
// with the result.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

namespace {

// Follows the width of the buttons given to keep_text_whole. The decision rests on the
// natural width noted once, not on the padding in force, so a change of padding (and the
// new layout it brings) cannot turn it back.
class TightPadding : public QObject {
public:
    using QObject::QObject;

    // A button without a noted natural width is left alone, so nothing is decided before its first
    // polish with the style sheet. The property and the repolish change only when the state flips:
    // a natural width of 130 and a width of 110 make it tight, and later resizes that keep it
    // under 130 do nothing.
    static void fit(QPushButton* button)
    {
        if (!button->property("natural_width").isValid())
            return;
        const bool tight = button->width() < button->property("natural_width").toInt();
        if (button->property("tight").toBool() != tight) {
            button->setProperty("tight", tight);
            repolish(button);
        }
    }

protected:
    // One filter serves every button given to keep_text_whole; it returns false for every event,
    // so each button still handles its own events.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button)
            return false;
        // A button built before it joins the window is polished without the window's style
        // sheet; the sheet's arrival is a style change.
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            note_natural_width(button);
        // Resize is where the layout squeezes or widens the button; on polish and style change the
        // fit comes after the natural width was noted, so it compares against the new measure.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            fit(button);
        return false;
    }

public:
    // The width with the style sheet's full padding: measured while the button is not tight.
    static void note_natural_width(QPushButton* button)
    {
        // Skipped while tight, since the size hint then lacks the full padding and would lower the
        // natural width until the button could never turn tight again; skipped before the first
        // polish, when no style sheet padding applies yet.
        if (!button->property("tight").toBool() && button->testAttribute(Qt::WA_WState_Polished))
            button->setProperty("natural_width", button->sizeHint().width());
    }
};

}  // namespace

// Watches the parent's resizes because the size hint depends on the parent's width; a label made
// without a parent gets no filter and takes the whole line as its room.
LineFirstLabel::LineFirstLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
    setMinimumWidth(1);
    if (parent)
        parent->installEventFilter(this);
}

bool LineFirstLabel::hasHeightForWidth() const
{
    // The height comes with the size hint, from the room the parent has.
    return false;
}

QSize LineFirstLabel::sizeHint() const
{
    // As wide as the whole line: a layout gives it that width where there is room, and less
    // where there is not; as tall as the text wrapped to the room the parent has.
    const QMargins m = contentsMargins();
    // The unwrapped text's width plus the margins on both sides and 2 pixels to spare: a text 300
    // pixels wide with no margins gives 302.
    const int line = fontMetrics().horizontalAdvance(text()) + 2 * margin() + m.left() + m.right() + 2;
    int room = line;
    if (const QWidget* parent = parentWidget()) {
        const QMargins pm = parent->layout() ? parent->layout()->contentsMargins() : QMargins();
        // The room is the parent's contents width less its layout's margins, clamped to 1..line. A
        // parent 200 wide with layout margins of 10 and 10 gives 180, so the height is that of the
        // text wrapped at 180; a parent wider than the line gives line, one row.
        room = std::clamp(parent->contentsRect().width() - pm.left() - pm.right(), 1, line);
    }
    return {line, QLabel::heightForWidth(room)};
}

bool LineFirstLabel::eventFilter(QObject* watched, QEvent* event)
{
    // updateGeometry makes the layout ask for sizeHint again, now with the parent's new width.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        updateGeometry();
    return QLabel::eventFilter(watched, event);
}

// Splits on runs of whitespace and drops the empty pieces, so an empty or blank text gives 0.
int longest_word_width(const QFontMetrics& metrics, const QString& text)
{
    int longest = 0;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString& word : text.split(spaces, Qt::SkipEmptyParts)) {
        // Chinese and Japanese text breaks between any two characters.
        const bool breaks_anywhere = std::any_of(word.begin(), word.end(), [](QChar c) {
            const QChar::Script script = c.script();
            return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
        });
        // A word without any Han, Hiragana or Katakana character counts whole; a word with one
        // counts only its widest single character, Latin letters in it included, since it may
        // break after any character.
        if (!breaks_anywhere) {
            longest = std::max(longest, metrics.horizontalAdvance(word));
            continue;
        }
        for (const QChar c : word)
            longest = std::max(longest, metrics.horizontalAdvance(c));
    }
    return longest;
}

void keep_text_whole(QPushButton* button)
{
    // One filter for all buttons, parented to qApp so it lasts as long as the application; the
    // QPointer makes a new one if it was destroyed.
    static QPointer<TightPadding> filter;
    if (!filter)
        filter = new TightPadding(qApp);
    // Noted now for a button that is already polished; for one that is not, its first Polish event
    // notes it.
    TightPadding::note_natural_width(button);
    // Removing first leaves exactly one installation of the filter when the same button is passed
    // again.
    button->removeEventFilter(filter);
    button->installEventFilter(filter);
    // Sets the tight state at once for a button that is already laid out.
    TightPadding::fit(button);
}

// A fixed width of 40; the tooltip doubles as the accessible name, since the button may show
// nothing but an icon.
QPushButton* small_button(QPushButton* button, const QString& tooltip)
{
    button->setFixedWidth(40);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

// A danger button comes from danger_btn with no text so it keeps the btn_danger object name the
// style sheet matches; its icon is drawn in DANGER_ICON, others in ACCENT, both at 14 pixels.
QPushButton* small_icon_button(const QString& icon, const QString& tooltip, bool danger)
{
    QPushButton* button = danger ? danger_btn(QString()) : new QPushButton();
    button->setIcon(fa_icon(icon, danger ? QColor(DANGER_ICON) : QColor(ACCENT), 14));
    button->setIconSize(QSize(14, 14));
    // The theme's padding is for words; an icon is centred in the narrow button.
    button->setStyleSheet(QStringLiteral("padding-left: 0px; padding-right: 0px;"));
    return small_button(button, tooltip);
}

// No current row (−1) or a target outside 0..count−1 leaves the list as it is: with 5 rows, moving
// row 4 down gives target 5 and returns. takeItem removes the item, then insertItem puts it at
// target counted in the list without it, which for one step either way is the neighbour's place.
void move_current_row(QListWidget* list, int step)
{
    const int row = list->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= list->count())
        return;
    list->insertItem(target, list->takeItem(row));
    list->setCurrentRow(target);
}

// takeItem hands the item over to the caller, so it is deleted here; with no current row nothing
// happens.
void remove_current_row(QListWidget* list)
{
    const int row = list->currentRow();
    if (row >= 0)
        delete list->takeItem(row);
}

void fit_header_to_height(QWidget* page, QLabel* description, QPushButton* action)
{
    // Pages under 560 pixels tall count as short: a page 500 tall hides the description, one 600
    // tall shows it.
    constexpr int SHORT_PAGE_HEIGHT = 560;
    const bool short_page = page->height() < SHORT_PAGE_HEIGHT;
    if (description)
        description->setVisible(!short_page);
    // The action button gives its padding to the form on a short page.
    if (action && action->property("short_page").toBool() != short_page) {
        action->setProperty("short_page", short_page);
        action->style()->unpolish(action);
        action->style()->polish(action);
    }
}

// The object names tool_header, th_icon, th_title and th_desc are what the style sheet matches.
// The icon is a fixed 36-pixel button that never takes focus; the text column gets stretch 1, so
// title and description wrap in the width left beside the icon. The header is made without a
// parent and is returned to the caller.
QWidget* ToolHeader(const QString& icon, const QString& title, const QString& description, QLabel** description_label)
{
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("tool_header"));
    header->setMinimumWidth(0);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(24, 14, 24, 14);
    layout->setSpacing(12);
    auto* icon_btn = new QPushButton(header);
    icon_btn->setObjectName(QStringLiteral("th_icon"));
    icon_btn->setFixedSize(36, 36);
    icon_btn->setIcon(fa_icon(icon, QColor(ACCENT), 22));
    icon_btn->setIconSize(QSize(22, 22));
    icon_btn->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(icon_btn);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* title_lbl = new QLabel(title, header);
    title_lbl->setObjectName(QStringLiteral("th_title"));
    title_lbl->setWordWrap(true);
    auto* desc_lbl = new QLabel(description, header);
    desc_lbl->setObjectName(QStringLiteral("th_desc"));
    desc_lbl->setWordWrap(true);
    if (description_label)
        *description_label = desc_lbl;
    texts->addWidget(title_lbl);
    texts->addWidget(desc_lbl);
    layout->addLayout(texts, 1);
    return header;
}

// The stretch before the button pushes it to the right edge. The lambda owns the moved action and
// has bar as its context, so the connection ends when the bar is destroyed; the button is returned
// together with the bar.
std::pair<QWidget*, QPushButton*> ActionBar(const QString& text, std::function<void()> action)
{
    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("action_bar"));
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* button = new QPushButton(text, bar);
    button->setObjectName(QStringLiteral("btn_primary"));
    button->setMinimumWidth(200);
    QObject::connect(button, &QPushButton::clicked, bar, [action = std::move(action)] { action(); });
    row->addWidget(button);
    layout->addLayout(row);
    return {bar, button};
}

// The text is shown in capitals; the section_lbl object name carries its styling.
QLabel* section(const QString& text)
{
    auto* label = new QLabel(text.toUpper());
    label->setObjectName(QStringLiteral("section_lbl"));
    return label;
}

QLabel* info_lbl()
{
    auto* label = new QLabel();
    label->setObjectName(QStringLiteral("info_lbl"));
    label->setWordWrap(true);
    return label;
}

QPushButton* danger_btn(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("btn_danger"));
    return button;
}

// With widgetResizable the area sizes the inner widget to fill the view; scroll bars appear only
// where the widget's minimum size is larger than the view.
QScrollArea* scrolled(QWidget* widget)
{
    auto* area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(widget);
    return area;
}

// A flat 26-pixel icon holder that never takes focus and keeps the arrow cursor.
QPushButton* _drop_icon(const QString& icon, const QColor& color)
{
    auto* button = new QPushButton();
    button->setObjectName(QStringLiteral("drop_icon"));
    button->setFlat(true);
    button->setFixedSize(26, 26);
    button->setIcon(fa_icon(icon, color, 18));
    button->setIconSize(QSize(18, 18));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

// ---------------------------------------------------------------------------------------

DropFileEdit::DropFileEdit(const QString& placeholder, const QString& filters, bool save, const QString& default_name, QWidget* parent)
    : QWidget(parent), _default(default_name),
      // An output field without a hint of its own shows the name it proposes, never the
      // hint for dropping a file to open.
      _placeholder(!placeholder.isEmpty() ? placeholder
                   : save                 ? default_name
                                          : t(QStringLiteral("widget.drop_hint"))),
      _filters(filters.isEmpty() ? t(QStringLiteral("file_filter.pdf")) : filters), _save(save)
{
    // Without accepting drops, the drag and drop events below would never arrive.
    setAcceptDrops(true);
    setObjectName(QStringLiteral("drop_zone"));
    setMinimumWidth(0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(10);
    // The icon, label and clear button start in the empty state, the same one clear() restores
    // later.
    _icon = _drop_icon(QStringLiteral("cloud-upload-alt"), MUTED);
    layout->addWidget(_icon);
    _label = new ElidedLabel(_placeholder, this);
    _label->setObjectName(QStringLiteral("drop_zone_lbl"));
    _label->setWordWrap(true);
    _label->setMinimumWidth(1);  // 0 would leave the word-wrap minimum in place
    layout->addWidget(_label, 1);
    _clr = new QPushButton(this);
    _clr->setObjectName(QStringLiteral("drop_clear"));
    _clr->setFixedSize(24, 24);
    _clr->setIcon(fa_icon(QStringLiteral("times"), MUTED, 14));
    _clr->hide();
    // clear() runs before cleared() is emitted, so a listener already sees an empty path.
    connect(_clr, &QPushButton::clicked, this, [this] {
        clear();
        emit cleared();
    });
    layout->addWidget(_clr);
    // With a fixed width of 140 for a save field or 110 for an open field, keep_text_whole turns
    // the button tight exactly when its text with full padding is wider than that.
    btn = new QPushButton(save ? t(QStringLiteral("widget.save_as")) : t(QStringLiteral("widget.open")), this);
    btn->setFixedWidth(save ? 140 : 110);
    keep_text_whole(btn);
    // An action given through set_browse takes the place of the field's own dialog.
    connect(btn, &QPushButton::clicked, this, [this] {
        if (_browse_action)
            _browse_action();
        else
            _browse();
    });
    layout->addWidget(btn);
}

// An empty action brings the field's own dialog back, since the click handler tests it; an empty
// text leaves the button's label as it is.
void DropFileEdit::set_browse(std::function<void()> action, const QString& text)
{
    _browse_action = std::move(action);
    if (!text.isEmpty())
        btn->setText(text);
}

// The label shows only the file name, after two spaces, with the full path as tooltip; "has_file"
// on the label and the icon switches their style rules.
void DropFileEdit::_show_path(const QString& path)
{
    _path = path;
    _label->set_full_text(QStringLiteral("  ") + QFileInfo(path).fileName());
    _label->setToolTip(path);
    _label->setProperty("has_file", "true");
    _icon->setProperty("has_file", "true");
    // The icon says what kind of file the field holds.
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QStringList pictures{"png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp", "gif"};
    const QString icon = suffix == QLatin1String("pdf") ? QStringLiteral("file-pdf")
                         : pictures.contains(suffix)    ? QStringLiteral("file-image")
                                                        : QStringLiteral("file");
    _icon->setIcon(fa_icon(icon, QColor(ACCENT), 18));
    _clr->setIcon(fa_icon(QStringLiteral("times"), QColor("#F87171"), 14));
    _clr->show();
    repolish(_label);
    repolish(_icon);
}

// Emits even when the path is the one already shown.
void DropFileEdit::set_path(const QString& path)
{
    _show_path(path);
    emit path_changed(path);
}

void DropFileEdit::set_path_silently(const QString& path)
{
    _show_path(path);
}

// The reverse of _show_path, back to the placeholder chosen in the constructor, and it emits
// nothing; the clear button emits cleared() itself.
void DropFileEdit::clear()
{
    _path.clear();
    _label->set_full_text(_placeholder);
    _label->setToolTip(QString());
    _label->setProperty("has_file", "false");
    _icon->setProperty("has_file", "false");
    _icon->setIcon(fa_icon(QStringLiteral("cloud-upload-alt"), MUTED, 18));
    _clr->setIcon(fa_icon(QStringLiteral("times"), MUTED, 14));
    _clr->hide();
    repolish(_label);
    repolish(_icon);
}

// Only drags that carry URLs are accepted and light "drag_active"; the kind of file is not looked
// at here.
void DropFileEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setProperty("drag_active", "true");
        repolish(this);
    }
}

void DropFileEdit::dragLeaveEvent(QDragLeaveEvent*)
{
    setProperty("drag_active", "false");
    repolish(this);
}

// "drag_active" is reset first, since a drop ends the drag without a leave event. Only the first
// URL is used.
void DropFileEdit::dropEvent(QDropEvent* event)
{
    setProperty("drag_active", "false");
    repolish(this);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty()) {
        event->acceptProposedAction();
        set_path(urls.first().toLocalFile());
    }
}

// A save field asks with _default as the proposed name; an open field starts in
// dialog_start_dir(). An empty answer changes nothing.
void DropFileEdit::_browse()
{
    QString chosen;
    if (_save)
        chosen = prompts::save_file(this, t(QStringLiteral("widget.save_as")), _default, _filters);
    else
        chosen = prompts::open_file(this, t(QStringLiteral("widget.open_file")), dialog_start_dir(), _filters);
    if (!chosen.isEmpty())
        set_path(chosen);
}

void DropFileEdit::paintEvent(QPaintEvent*)
{
    _paint_bg(this);
}

// ---------------------------------------------------------------------------------------

MultiDropWidget::MultiDropWidget(std::function<void(const QStringList&)> callback, QWidget* parent)
    : QWidget(parent), _callback(std::move(callback))
{
    setObjectName(QStringLiteral("drop_zone"));
    setAcceptDrops(true);
    setMinimumHeight(48);
    setMinimumWidth(0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(_drop_icon(QStringLiteral("folder-open"), MUTED));
    _label = new QLabel(t(QStringLiteral("widget.drop_multi")), this);
    _label->setObjectName(QStringLiteral("drop_zone_lbl"));
    _label->setWordWrap(true);
    _label->setMinimumWidth(1);  // 0 would leave the word-wrap minimum in place
    // The text and the button side by side; the button goes under the text when the zone is
    // too narrow for the text's longest word beside it.
    _text_row = new QBoxLayout(QBoxLayout::LeftToRight);
    _text_row->setSpacing(10);
    _text_row->addWidget(_label, 1);
    btn = new QPushButton(t(QStringLiteral("btn.add")), this);
    btn->setFixedWidth(110);
    keep_text_whole(btn);
    connect(btn, &QPushButton::clicked, this, &MultiDropWidget::add_clicked);
    _text_row->addWidget(btn, 0, Qt::AlignLeft);
    layout->addLayout(_text_row, 1);
}

// beside is the width the label would have next to the button: the zone's width less the margins,
// both spacings, the drop icon and the button. A width of 400 with margins 14 and 10, spacings 10
// and 10, an icon of 26 and a button of 110 leaves 220, so a longest word of 240 puts the button
// under the text.
void MultiDropWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QMargins margins = layout()->contentsMargins();
    const int beside = width() - margins.left() - margins.right() - layout()->spacing() - _drop_icon_width() - _text_row->spacing() -
                       btn->width();
    const auto direction = beside >= longest_word_width(_label->fontMetrics(), _label->text()) ? QBoxLayout::LeftToRight
                                                                                               : QBoxLayout::TopToBottom;
    // The direction is set only when it differs, sparing a relayout at every resize.
    if (_text_row->direction() != direction)
        _text_row->setDirection(direction);
}

// The icon is the layout's first item, added first in the constructor; without one the width
// counts as 0.
int MultiDropWidget::_drop_icon_width() const
{
    QLayoutItem* icon = layout()->itemAt(0);
    return icon && icon->widget() ? icon->widget()->width() : 0;
}

void MultiDropWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setProperty("drag_active", "true");
        repolish(this);
    }
}

void MultiDropWidget::dragLeaveEvent(QDragLeaveEvent*)
{
    setProperty("drag_active", "false");
    repolish(this);
}

// Only paths ending in .pdf, in any case, are kept; a drop without one is not accepted and the
// callback is not called.
void MultiDropWidget::dropEvent(QDropEvent* event)
{
    setProperty("drag_active", "false");
    repolish(this);
    QStringList pdfs;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            pdfs << path;
    }
    if (!pdfs.isEmpty()) {
        event->acceptProposedAction();
        _callback(pdfs);
    }
}

void MultiDropWidget::paintEvent(QPaintEvent*)
{
    _paint_bg(this);
}

// ---------------------------------------------------------------------------------------

ColorPickerButton::ColorPickerButton(ColorTuple initial, QWidget* parent) : QPushButton(parent), _color(initial)
{
    setFixedHeight(30);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &ColorPickerButton::_pick);
    _update_swatch();
}

QString ColorPickerButton::hex_of(ColorTuple color)
{
    return QStringLiteral("#%1%2%3")
        .arg(int(color[0] * 255), 2, 16, QLatin1Char('0'))
        .arg(int(color[1] * 255), 2, 16, QLatin1Char('0'))
        .arg(int(color[2] * 255), 2, 16, QLatin1Char('0'));
}

void ColorPickerButton::set_color(ColorTuple color)
{
    _color = color;
    _update_swatch();
}

void ColorPickerButton::_update_swatch()
{
    const QString hex = hex_of(_color);
    // The weighted luminance picks the text colour: blue (0, 0, 1) gives 0.114 and white text,
    // yellow (1, 1, 0) gives 0.886 and black text.
    const double luminance = 0.299 * _color[0] + 0.587 * _color[1] + 0.114 * _color[2];
    const QString text = luminance < 0.5 ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
    // The button's own style sheet overrides the theme for this button alone; the hover border
    // takes ACCENT.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid #888; border-radius: 4px; "
                                 "padding: 2px 10px; font-size: 10pt; } QPushButton:hover { border-color: %3; }")
                      .arg(hex, text, QLatin1String(ACCENT)));
    setText(hex.toUpper());
}

void ColorPickerButton::_pick()
{
    // Each component is cut to an integer as in hex_of, so the dialog opens on the colour the
    // swatch shows.
    const QColor initial(int(_color[0] * 255), int(_color[1] * 255), int(_color[2] * 255));
    const QColor chosen = prompts::color(this, initial, t(QStringLiteral("edit.color")));
    // An invalid result leaves the colour as it was and emits nothing.
    if (!chosen.isValid())
        return;
    _color = {chosen.redF(), chosen.greenF(), chosen.blueF()};
    _update_swatch();
    // color_changed comes only from a choice in the dialog, never from set_color.
    emit color_changed(_color);
}

// _full keeps the whole text; QLabel's own text is only the part that fits.
ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), _full(text) {}

void ElidedLabel::set_full_text(const QString& text)
{
    _full = text;
    _elide();
}

// A minimum width of 0 lets a layout shrink the label as far as it likes, the text eliding, while
// the height stays that of a line.
QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Each resize and each showing elides again from _full, never from the text shown, so widening
    // the label brings the text back.
    _elide();
}

void ElidedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    _elide();
}

void ElidedLabel::_elide()
{
    // Laid out only once shown: until then the whole text stands.
    const int room = contentsRect().width();
    // A name too long for its room is cut to what fits and ends in an ellipsis; the comparison
    // below spares a setText and its relayout when nothing changed.
    const QString shown = isVisible() && room > 0 ? fontMetrics().elidedText(_full, Qt::ElideRight, room) : _full;
    if (shown != text())
        setText(shown);
}

namespace {

// Installed on the application, it sees the events of every object, so it acts only on drop-down
// lists and spin boxes.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !(qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)))
            return false;
        // At polish, a field whose focus policy includes wheel focus is given StrongFocus, so
        // clicks and the tab key still focus it.
        if (event->type() == QEvent::Polish && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
            // A wheel turn alone never gives these fields the focus.
            widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        // Returning true keeps the field's own wheel handler from running while it has no focus.
        if (event->type() == QEvent::Wheel && !widget->hasFocus()) {
            // Ignored, the event goes on to the parents: the scroll area around the form.
            event->ignore();
            return true;
        }
        return false;
    }
};

}  // namespace

// The static pointer keeps a later call from installing a second filter; without a QApplication
// nothing is installed and a later call can still do it.
void guard_wheel_on_unfocused_fields()
{
    static WheelGuard* guard = nullptr;
    if (guard || !qApp)
        return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

}  // namespace folvio
