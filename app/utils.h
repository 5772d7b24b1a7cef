#pragma once
// Palette, stylesheet backgrounds and tinted icons.

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QWidget;

namespace folvio {

QPalette _make_palette(bool dark);

// Paints a plain widget subclass's stylesheet background; call it from paintEvent.
void _paint_bg(QWidget* widget);

// A Font Awesome 5 Solid icon by name (such as "folder-open"), tinted with a colour and
// rendered sharp at the screen's device pixel ratio. A null icon for an unknown name.
QIcon fa_icon(const QString& name, const QColor& color, int logical_size = 16);
QPixmap fa_pixmap(const QString& name, const QColor& color, int logical_size, qreal dpr);

// Qt's own texts (message-box buttons, file dialogs) in a language of the program, in place
// of the ones installed before. GUI thread only.
void install_qt_translations(const QString& language);

}  // namespace folvio
