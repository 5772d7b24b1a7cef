/*
 * Builds the modal prompt for a protected PDF's password and colours it to match the widget it
 * opens over. _theme_colors looks up the parent chain for a "_dark_mode" property and falls back
 * to the application palette. The constructor feeds those colours into the labels' and divider's
 * style sheets. Open, Cancel and Return in the field end the dialog, and password() then reads the
 * typed text.
 */
#include "app/viewer/password_dialog.h"

#include "app/constants.h"
#include "app/utils.h"
#include "core/settings/i18n.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace folvio {

ThemeColors _theme_colors(const QWidget* parent)
{
    bool dark = true;
    // Marks that a widget carried the property, so a property saying false is not mistaken for
    // having found none.
    bool decided = false;
    // The walk stops at the first widget that has the property, even if a higher ancestor says
    // otherwise. A null parent skips the walk entirely.
    for (const QWidget* w = parent; w; w = w->parentWidget()) {
        const QVariant flag = w->property("_dark_mode");
        if (flag.isValid()) {
            dark = flag.toBool();
            decided = true;
            break;
        }
    }
    if (!decided)
        dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    if (dark)
        return {QColor(TEXT_PRI), QColor(TEXT_SEC), QColor(BG_INNER), QColor(BORDER)};
    return {QColor(LP), QColor(LQ), QColor(LN), QColor(LO)};
}

PdfPasswordDialog::PdfPasswordDialog(const QString& file_name, bool wrong, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(t(QStringLiteral("dialog.password_title")));
    setMinimumWidth(400);
    const ThemeColors colors = _theme_colors(parent);
    setStyleSheet(QStringLiteral("PdfPasswordDialog, QDialog { background: %1; }").arg(colors.background.name()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto* top = new QHBoxLayout();
    top->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(fa_pixmap(QStringLiteral("lock"), QColor(ACCENT), 36, 2.0));
    top->addWidget(icon);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* heading = new QLabel(t(QStringLiteral("dialog.password_header")), this);
    heading->setStyleSheet(QStringLiteral("font-size:13pt; font-weight:700; color:%1;").arg(colors.primary.name()));
    column->addWidget(heading);
    auto* name = new QLabel(file_name, this);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-size:9pt; color:%1;").arg(colors.secondary.name()));
    column->addWidget(name);
    top->addLayout(column, 1);
    layout->addLayout(top);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colors.border.name()));
    layout->addWidget(line);

    auto* label = new QLabel(t(QStringLiteral("dialog.password_label")), this);
    label->setStyleSheet(QStringLiteral("font-size:10pt; color:%1;").arg(colors.secondary.name()));
    layout->addWidget(label);

    _password_edit = new QLineEdit(this);
    _password_edit->setObjectName(QStringLiteral("password_edit"));
    _password_edit->setEchoMode(QLineEdit::Password);
    _password_edit->setPlaceholderText(t(QStringLiteral("dialog.password_hint")));
    layout->addWidget(_password_edit);

    _wrong_lbl = new QLabel(t(QStringLiteral("dialog.password_wrong")), this);
    _wrong_lbl->setObjectName(QStringLiteral("wrong_lbl"));
    _wrong_lbl->setStyleSheet(QStringLiteral("font-size:9pt; color:#F87171;"));
    // The warning label is always built; wrong only decides whether it starts visible.
    _wrong_lbl->setVisible(wrong);
    layout->addWidget(_wrong_lbl);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel_btn = new QPushButton(t(QStringLiteral("btn.cancel")), this);
    _cancel_btn->setFixedHeight(36);
    // Neither button becomes the default when focused, so Return in the field reaches accept only
    // through the returnPressed connection below.
    _cancel_btn->setAutoDefault(false);
    connect(_cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(_cancel_btn);
    _open_btn = new QPushButton(t(QStringLiteral("btn.open")), this);
    _open_btn->setObjectName(QStringLiteral("btn_primary"));
    // The program's primary-button style is taller; this dialog's buttons are 36 high.
    _open_btn->setStyleSheet(QStringLiteral("QPushButton#btn_primary { min-height: 0px; padding: 0px 22px; font-size: 10pt; }"));
    _open_btn->setFixedHeight(36);
    _open_btn->setAutoDefault(false);
    connect(_open_btn, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(_open_btn);
    layout->addLayout(buttons);

    // An empty field can still be accepted, and password() then returns the empty text.
    connect(_password_edit, &QLineEdit::returnPressed, this, &QDialog::accept);
    // Focus starts in the field so the user can type at once.
    _password_edit->setFocus();
}

QString PdfPasswordDialog::password() const
{
    // Reads the field at call time, so it holds whatever was typed when the dialog closed.
    return _password_edit->text();
}

}  // namespace folvio
