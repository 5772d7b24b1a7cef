// Times the page tools against the qpdf command doing the same job, in the same run:
//   merge of 200 generated files (10 pages each),
//   extract of every other page of a 2,000-page file,
//   rotate of all pages of that file.
// Each job runs as folvio-cli and as qpdf, a few times each; the best time counts. The
// in-process time of the core operation is shown too (no process start, no translation
// table). Goal: folvio-cli at most 1.2 times qpdf.
//
// usage: bench_page_tools [--runs N] [--qpdf PATH] [--cli PATH] [--keep DIR]
//   --keep DIR  generates the inputs into DIR and leaves them there (for profiling).

#include "core/ops/extract.h"
#include "core/ops/merge.h"
#include "core/ops/rotate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

namespace {

// A PDF of n A4 pages, each with a few lines of text in a shared font; the first page has
// a link to the last one, so that the annotation path is part of the measurement.
void generate(const QString& path, int pages, int serial)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper doc(pdf);
    const QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    std::vector<QPDFObjectHandle> all;
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        std::string content = "BT /F1 12 Tf 72 770 Td 14 TL\n";
        for (int line = 0; line < 40; ++line)
            content += "(File " + std::to_string(serial) + ", page " + std::to_string(i + 1) + ", line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog) '\n";
        content += "ET\n";
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        doc.addPage(QPDFPageObjectHelper(page), false);
        all.push_back(page);
    }
    if (pages > 1) {
        QPDFObjectHandle link = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [72 72 144 96] /Border [0 0 0] >>"));
        QPDFObjectHandle dest = QPDFObjectHandle::parse("[null /Fit]");
        dest.setArrayItem(0, all.back());
        link.replaceKey("/Dest", dest);
        all.front().replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{link}));
    }
    // qpdf keeps the pointer to the name until the end of write().
    const QByteArray file_name = QFile::encodeName(path);
    QPDFWriter writer(pdf, file_name.constData());
    writer.setCompressStreams(true);
    writer.write();
}

double best_of(int runs, const std::function<void()>& job)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        job();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

void run_program(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
}

struct Row {
    const char* job;
    double cli, core, qpdf;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    QString qpdf = QStringLiteral("qpdf");
    QString cli = QStringLiteral(FOLVIO_CLI);
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--qpdf"))
            qpdf = args[i + 1];
        else if (args[i] == QLatin1String("--cli"))
            cli = args[i + 1];
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }

    QTemporaryDir temp;
    if (!keep.isEmpty())
        QDir().mkpath(keep);
    const QDir d(keep.isEmpty() ? temp.path() : keep);
    std::printf("Generating inputs in %s …\n", qPrintable(d.path()));
    QStringList parts;
    for (int i = 0; i < 200; ++i) {
        parts << d.filePath(QStringLiteral("part%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        generate(parts.last(), 10, i);
    }
    const QString big = d.filePath(QStringLiteral("big.pdf"));
    generate(big, 2000, 0);
    QStringList odd;
    for (int p = 1; p <= 2000; p += 2)
        odd << QString::number(p);
    const QString odd_text = odd.join(QLatin1Char(','));
    const QString out = d.filePath(QStringLiteral("out.pdf"));

    std::vector<Row> rows;
    {
        QStringList qpdf_args{QStringLiteral("--empty"), QStringLiteral("--pages")};
        qpdf_args << parts << QStringLiteral("--") << out;
        rows.push_back({"merge 200 files × 10 pages",
                        best_of(runs,
                                [&] {
                                    run_program(cli, QStringList{QStringLiteral("merge")} + parts + QStringList{QStringLiteral("-o"), out});
                                }),
                        best_of(runs, [&] { folvio::merge_pdfs(parts, out); }), best_of(runs, [&] { run_program(qpdf, qpdf_args); })});
    }
    rows.push_back(
        {"extract odd pages of 2,000",
         best_of(runs,
                 [&] {
                     run_program(cli, {QStringLiteral("extract"), big, QStringLiteral("--pages"), odd_text, QStringLiteral("-o"), out});
                 }),
         best_of(runs, [&] { folvio::extract_pdf(big, odd_text, out); }), best_of(runs, [&] {
             run_program(qpdf,
                         {QStringLiteral("--empty"), QStringLiteral("--pages"), big, QStringLiteral("1-z:odd"), QStringLiteral("--"), out});
         })});
    rows.push_back({"rotate all 2,000 pages",
                    best_of(runs,
                            [&] {
                                run_program(cli, {QStringLiteral("rotate"), big, QStringLiteral("--angle"), QStringLiteral("90"),
                                                  QStringLiteral("-o"), out});
                            }),
                    best_of(runs, [&] { folvio::rotate_pdf(big, QString(), 90, out); }), best_of(runs, [&] {
                        run_program(qpdf, {big, out, QStringLiteral("--rotate=+90")});
                    })});

    std::printf("\nbest of %d runs, seconds\n", runs);
    std::printf("%-28s %10s %10s %10s %9s %9s\n", "job", "folvio-cli", "in-process", "qpdf", "cli/qpdf", "op/qpdf");
    bool within = true;
    for (const Row& r : rows) {
        const double ratio = r.cli / r.qpdf;
        within = within && ratio <= 1.2;
        std::printf("%-28s %10.3f %10.3f %10.3f %8.2fx %8.2fx\n", r.job, r.cli, r.core, r.qpdf, ratio, r.core / r.qpdf);
    }
    std::printf("\ncli/qpdf: both as commands, process start included; op/qpdf: the core operation called in\n"
                "this process against the qpdf command. Goal: cli/qpdf at most 1.20x: %s\n",
                within ? "met" : "NOT met");
    return 0;
}
