// Renders the program's logo (SVG) to square PNG icons for the desktop's icon theme:
//   render_icon LOGO.svg OUTPUT_FOLDER SIZE...   writes OUTPUT_FOLDER/SIZE.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    // The offscreen platform lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program, the SVG, the folder and at least one size make four arguments; a usage error
    // exits with 2, other failures with 1.
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: render_icon LOGO.svg OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QDir().mkpath(args[2]);
    const QRectF box = renderer.viewBoxF();
    for (int i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centred, keeping the logo's proportions.
        const qreal scale = size / qMax(box.width(), box.height());
        const QSizeF drawn(box.width() * scale, box.height() * scale);
        renderer.render(&painter, QRectF(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn));
        // The painter is ended before the save so nothing is still painting on the image.
        painter.end();
        if (!image.save(QDir(args[2]).filePath(QStringLiteral("%1.png").arg(size)))) {
            std::fprintf(stderr, "render_icon: cannot write %d.png\n", size);
            return 1;
        }
    }
    return 0;
}
