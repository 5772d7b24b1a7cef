#pragma once
// The building blocks the tool pages share: header, action bar, labels, scroll area, file
// fields with drag and drop, the multi-PDF drop zone and the colour swatch button.

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <utility>

#include "core/error.h"
#include "core/pages.h"

class QBoxLayout;
class QFontMetrics;
class QLabel;
class QListWidget;
class QScrollArea;

namespace folvio {

using ColorTuple = std::array<double, 3>;  // red, green, blue in 0..1

QStringList pick_pdfs(QWidget* parent);
QString pick_folder(QWidget* parent);

// Shows a page's header description only when the page is tall enough: on a short page
// the header keeps its title and leaves the room to the page (a grid of thumbnails, the
// editor's canvas need the height most), and the action button gives up its padding.
// The page keeps the two widgets (either may be null); called at every resize.
void fit_header_to_height(QWidget* page, QLabel* description, QPushButton* action);
// The header of a tool page; description_label, when given, receives its description label
// (for fit_header_to_height).
QWidget* ToolHeader(const QString& icon, const QString& title, const QString& description, QLabel** description_label = nullptr);
// The bar and its primary button, which calls the action.
std::pair<QWidget*, QPushButton*> ActionBar(const QString& text, std::function<void()> action);
QLabel* section(const QString& text);
QLabel* info_lbl();
QPushButton* danger_btn(const QString& text);
QScrollArea* scrolled(QWidget* widget);
// Drop-down lists and number fields take the mouse wheel only once they have the keyboard
// focus; until then the wheel scrolls the form around them. Installed once for the whole
// program (every tool page calls it; calls after the first do nothing).
void guard_wheel_on_unfocused_fields();
QPushButton* _drop_icon(const QString& icon, const QColor& color);

// Re-applies the stylesheet to a widget whose dynamic property changed.
void repolish(QWidget* widget);

// A text button that the layout makes narrower than its natural width (its text with the
// style's padding, as it is when this is called) gives up most of that padding (the "tight"
// property), so that its text is drawn whole rather than cut at both ends. The natural width
// is taken when the button is first polished with the window's style sheet.
void keep_text_whole(QPushButton* button);
// The width of the text's longest unbreakable piece: its longest word, or one character of
// Chinese or Japanese text.
int longest_word_width(const QFontMetrics& metrics, const QString& text);

// A narrow list-side button (up, down, remove) with its tooltip as accessible name too.
QPushButton* small_button(QPushButton* button, const QString& tooltip);
// A small button that shows an icon (the tooltip says what it does); a danger button draws
// its icon in red. The icons read in both themes.
QPushButton* small_icon_button(const QString& icon, const QString& tooltip, bool danger = false);

// Moves a list's current row one place up (step −1) or down (+1), keeping it current.
void move_current_row(QListWidget* list, int step);
// Deletes a list's current row, if any.
void remove_current_row(QListWidget* list);

// A label that ends its text in "…" when the text does not fit, with the whole text as
// its tooltip then (file names, the window's title in a narrow window).
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);
    void set_full_text(const QString& text);
    const QString& full_text() const { return _full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _elide();
    QString _full;
};

class DropFileEdit : public QWidget {
    Q_OBJECT
public:
    explicit DropFileEdit(const QString& placeholder = QString(), const QString& filters = QString(), bool save = false,
                          const QString& default_name = QStringLiteral("result.pdf"), QWidget* parent = nullptr);

    QString path() const { return _path; }
    // Shows the path and reports it through path_changed.
    void set_path(const QString& path);
    // Back to the empty state, without reporting.
    void clear();
    // Sets the path without reporting it (pages filling their own input field).
    void set_path_silently(const QString& path);

    // The browse button runs action in place of the field's own file dialog; a text that is
    // not empty becomes the button's label.
    void set_browse(std::function<void()> action, const QString& text = QString());
    // The name a save field proposes in its dialog, and a page's output name is made from.
    const QString& default_name() const { return _default; }
    void set_default_name(const QString& name) { _default = name; }

signals:
    void path_changed(const QString& path);
    // The user emptied the field with its clear button (after the field was cleared).
    void cleared();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _browse();
    void _show_path(const QString& path);

    QPushButton* btn = nullptr;
    QPushButton* _clr = nullptr;
    QString _default;
    std::function<void()> _browse_action;  // empty: the field's own dialog
    QString _path;
    QString _placeholder;
    QString _filters;
    bool _save = false;
    QPushButton* _icon = nullptr;
    ElidedLabel* _label = nullptr;
};

class MultiDropWidget : public QWidget {
    Q_OBJECT
public:
    explicit MultiDropWidget(std::function<void(const QStringList&)> callback, QWidget* parent = nullptr);

signals:
    // The add button was clicked.
    void add_clicked();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int _drop_icon_width() const;

    QLabel* _label = nullptr;
    QBoxLayout* _text_row = nullptr;
    QPushButton* btn = nullptr;
    std::function<void(const QStringList&)> _callback;
};

// A label that keeps its text on one line where the line fits and wraps it where it does
// not (a plain wrapped label breaks its text even where the line would fit).
class LineFirstLabel : public QLabel {
    Q_OBJECT
public:
    explicit LineFirstLabel(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class ColorPickerButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorPickerButton(ColorTuple initial = {0, 0, 0}, QWidget* parent = nullptr);

    ColorTuple color_tuple() const { return _color; }
    void set_color(ColorTuple color);

    // "#ff7f00" for (1, 0.5, 0): each component times 255, cut to an integer.
    static QString hex_of(ColorTuple color);

signals:
    void color_changed(ColorTuple color);

private:
    void _pick();
    void _update_swatch();

    ColorTuple _color;
};

}  // namespace folvio

Q_DECLARE_METATYPE(folvio::ColorTuple)
