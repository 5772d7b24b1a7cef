// Building PDFs head to head, in one run:
//   - 200 JPEG photos to one PDF: folvio-cli import against img2pdf (Debian's img2pdf, which
//     embeds JPEG files without re-encoding them);
//   - a 20,000-line text file to a PDF: folvio-cli import against enscript piped into
//     Ghostscript's ps2pdf (Debian's enscript and ghostscript).
// The peers are installed by hand for the benchmark only:
//   apt-get install img2pdf enscript ghostscript
// Run by hand:
//   build/bench/import/bench_import [--photos N] [--lines N] [--runs N] [--keep DIR]
// Each command runs --runs times (default 3) and its fastest time counts. Goals: the image
// PDF no larger than 1.01 × img2pdf's and made in at most 1.5 × its time; the text PDF made
// in at most the time of enscript | ps2pdf.

#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Outcome {
    bool ran = false;
    double seconds = 0;
    qint64 size = -1;
};

// Runs the command (through sh for pipes) and returns its wall time, or a negative time
// when it failed.
double timed(const QString& command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return ok ? clock.elapsed() / 1000.0 : -1;
}

Outcome best_of(int runs, const QString& command, const QString& output)
{
    Outcome o;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(output);
        const double t = timed(command);
        if (t < 0)
            return {};
        o.seconds = o.ran ? std::min(o.seconds, t) : t;
        o.ran = true;
    }
    o.size = QFileInfo(output).size();
    return o;
}

QString quoted(const QString& path)
{
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// A photo-like picture: soft gradients with fine noise, so that JPEG has real work to do.
QImage photo(int index, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor::fromHsv((index * 37) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((index * 37 + 140) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    painter.end();
    QRandomGenerator rng(quint32(index + 1));
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255), std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

void row(const char* name, const Outcome& o)
{
    if (!o.ran)
        std::printf("  %-22s not run (missing or failed)\n", name);
    else
        std::printf("  %-22s %8.2f s  %12lld bytes\n", name, o.seconds, static_cast<long long>(o.size));
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int photos = 200, lines = 20000, runs = 3;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--photos"))
            photos = args[++i].toInt();
        else if (args[i] == QLatin1String("--lines"))
            lines = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep"))
            keep = args[++i];
    }
    QTemporaryDir temp;
    const QString dir = keep.isEmpty() ? temp.path() : keep;
    QDir().mkpath(dir);
    auto file = [&](const QString& name) { return QDir(dir).filePath(name); };
    const QString cli = QStringLiteral(FOLVIO_CLI);

    // Sources.
    QStringList jpegs;
    for (int i = 0; i < photos; ++i) {
        const QString path = file(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        QImageWriter writer(path);
        writer.setQuality(85);
        writer.write(photo(i, i % 2 ? 1600 : 1200, i % 2 ? 1200 : 1600));
        jpegs << quoted(path);
    }
    const QString text_path = file(QStringLiteral("long.txt"));
    {
        static const char* const words[] = {"invoice", "ledger",  "total",   "amount",  "customer", "delivery", "north",   "region",
                                            "quarter", "balance", "payment", "account", "report",   "figure",   "summary", "order"};
        QRandomGenerator rng(7);
        QFile f(text_path);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < lines; ++i) {
            QByteArray line = QByteArray::number(i + 1).rightJustified(6) + "  ";
            const int n = int(rng.bounded(14));
            for (int w = 0; w < n; ++w)
                line += QByteArray(words[rng.bounded(16)]) + ' ';
            f.write(line + '\n');
        }
    }
    std::printf("import benchmark: %d JPEG photos, a %d-line text file; fastest of %d runs\n", photos, lines, runs);

    // Images.
    const QString ours_images = file(QStringLiteral("folvio_images.pdf"));
    const QString peer_images = file(QStringLiteral("img2pdf.pdf"));
    const Outcome ours_i = best_of(runs,
                                   quoted(cli) + QStringLiteral(" import ") + jpegs.join(QLatin1Char(' ')) + QStringLiteral(" -o ") +
                                       quoted(ours_images) + QStringLiteral(" 2>/dev/null"),
                                   ours_images);
    Outcome peer_i;
    if (!QStandardPaths::findExecutable(QStringLiteral("img2pdf")).isEmpty())
        peer_i = best_of(runs, QStringLiteral("img2pdf ") + jpegs.join(QLatin1Char(' ')) + QStringLiteral(" -o ") + quoted(peer_images),
                         peer_images);
    std::printf("\nimages\n");
    row("folvio-cli import", ours_i);
    row("img2pdf", peer_i);
    if (ours_i.ran && peer_i.ran) {
        const double size_ratio = double(ours_i.size) / double(peer_i.size);
        const double time_ratio = ours_i.seconds / peer_i.seconds;
        std::printf("  size ratio %.4f (goal <= 1.01) %s, time ratio %.2f (goal <= 1.5) %s\n", size_ratio,
                    size_ratio <= 1.01 ? "met" : "MISSED", time_ratio, time_ratio <= 1.5 ? "met" : "MISSED");
    }

    // Text.
    const QString ours_text = file(QStringLiteral("folvio_text.pdf"));
    const QString peer_text = file(QStringLiteral("enscript.pdf"));
    const Outcome ours_t = best_of(runs,
                                   quoted(cli) + QStringLiteral(" import ") + quoted(text_path) + QStringLiteral(" -o ") +
                                       quoted(ours_text) + QStringLiteral(" 2>/dev/null"),
                                   ours_text);
    Outcome peer_t;
    if (!QStandardPaths::findExecutable(QStringLiteral("enscript")).isEmpty() &&
        !QStandardPaths::findExecutable(QStringLiteral("ps2pdf")).isEmpty())
        peer_t = best_of(runs,
                         QStringLiteral("enscript -q -B -p - ") + quoted(text_path) + QStringLiteral(" | ps2pdf - ") + quoted(peer_text),
                         peer_text);
    std::printf("\ntext\n");
    row("folvio-cli import", ours_t);
    row("enscript | ps2pdf", peer_t);
    if (ours_t.ran && peer_t.ran) {
        const double time_ratio = ours_t.seconds / peer_t.seconds;
        std::printf("  time ratio %.2f (goal <= 1.0) %s; pages %d against %d\n", time_ratio, time_ratio <= 1.0 ? "met" : "MISSED",
                    folvio::testing::read_page_count(ours_text), folvio::testing::read_page_count(peer_text));
    }
    return 0;
}
