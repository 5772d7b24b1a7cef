/*
 * Helpers shared by the widgets: a light or dark QPalette built from the colour constants,
 * stylesheet backgrounds for plain widgets, icons drawn from bundled Font Awesome SVG files in one
 * tint, and swapping the catalogue of Qt's own texts. fa_icon is built from fa_pixmap at several
 * sizes, and fa_pixmap draws from a per-name cache of SVG bytes, so each file is read at most
 * once.
 */
#include "app/utils.h"

#include "app/constants.h"
#include "core/paths.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QPainter>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QTranslator>
#include <QWidget>

namespace folvio {

QPalette _make_palette(bool dark)
{
    QPalette p;
    // set turns a colour string into a QColor for one role of p; each role below picks its dark or
    // light string by the flag.
    auto set = [&p](QPalette::ColorRole role, const char* color) { p.setColor(role, QColor(color)); };
    set(QPalette::Window, dark ? BG_BASE : LB);
    set(QPalette::WindowText, dark ? TEXT_PRI : LP);
    set(QPalette::Base, dark ? BG_INPUT : LI);
    set(QPalette::AlternateBase, dark ? BG_CARD : LN);
    set(QPalette::Text, dark ? TEXT_PRI : LP);
    set(QPalette::Button, dark ? "#1E2235" : LC);
    set(QPalette::ButtonText, dark ? TEXT_PRI : LP);
    set(QPalette::Highlight, dark ? ACCENT : LA);
    set(QPalette::HighlightedText, "#FFFFFF");
    // Tooltips are windows of their own, outside the window's style sheet.
    set(QPalette::ToolTipBase, dark ? BG_CARD : LC);
    set(QPalette::ToolTipText, dark ? TEXT_PRI : LP);
    return p;
}

void _paint_bg(QWidget* widget)
{
    QStyleOption opt;
    opt.initFrom(widget);
    QPainter painter(widget);
    // Drawing PE_Widget with the widget's own style options is what shows a stylesheet background
    // on a QWidget subclass that paints itself.
    widget->style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, widget);
}

namespace {

// The SVG text of an icon, read once per name.
const QByteArray& svg_source(const QString& name)
{
    // The cache lives as long as the program; a file that cannot be opened is stored as empty
    // bytes, so it is not looked for again and fa_pixmap returns a null pixmap for it.
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        QFile file(resource_path(QStringLiteral("fontawesome/solid/%1.svg").arg(name)));
        it = cache.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return *it;
}

}  // namespace

QPixmap fa_pixmap(const QString& name, const QColor& color, int logical_size, qreal dpr)
{
    const QByteArray& svg = svg_source(name);
    if (svg.isEmpty())
        return {};
    // A 16-pixel icon at a device pixel ratio of 1.5 is drawn on 24 device pixels; never fewer
    // than 1.
    const int px = qMax(1, qRound(logical_size * dpr));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the glyph's aspect ratio and centre it in the square.
        const QSizeF box = renderer.viewBoxF().size();
        // For example, a view box of 512 by 448 in a 24-pixel square gives a scale of min(24/512,
        // 24/448) = 0.046875, drawn 24 by 21 and set 1.5 pixels down; a box with no size draws at
        // scale 1.
        const qreal scale = (box.width() > 0 && box.height() > 0) ? qMin(px / box.width(), px / box.height()) : 1.0;
        const QSizeF drawn = box * scale;
        renderer.render(&painter, QRectF((px - drawn.width()) / 2, (px - drawn.height()) / 2, drawn.width(), drawn.height()));
        // SourceIn keeps the glyph's coverage and replaces its colours by the tint, so every drawn
        // pixel takes the given colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, the pixmap reports its logical size to layouts while holding px device
    // pixels.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QIcon fa_icon(const QString& name, const QColor& color, int logical_size)
{
    // Pixmaps at several device sizes: QIcon picks the one matching the requested size times
    // the screen's device pixel ratio, so icons stay sharp on high-density screens.
    QIcon icon;
    // Each size is drawn at ratio 1; a logical_size equal to a fixed size adds that size twice.
    for (const int px : {logical_size, 18, 24, 32, 36, 48, 64, 96}) {
        const QPixmap pm = fa_pixmap(name, color, px, 1.0);
        // One null pixmap, such as for an unknown name, makes the whole icon null.
        if (pm.isNull())
            return {};
        icon.addPixmap(pm);
    }
    return icon;
}

void install_qt_translations(const QString& language)
{
    // The translator installed last is kept between calls so the next call can remove and delete
    // it.
    static QTranslator* installed = nullptr;
    auto* next = new QTranslator(qApp);
    // When no qtbase catalogue loads for the language, the previous one is still removed below,
    // leaving Qt's built-in texts.
    if (!next->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete next;
        next = nullptr;
    }
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    installed = next;
    if (installed)
        QCoreApplication::installTranslator(installed);
}

}  // namespace folvio
