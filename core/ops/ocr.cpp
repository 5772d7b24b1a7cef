#include "core/ops/ocr.h"
#include "core/big_stack.h"
#include "core/error.h"
#include "core/settings/i18n.h"

#include "core/passwords.h"

#include "core/mupdf/document.h"
#include "core/output.h"
#include "core/page_runner.h"
#include "core/qpdf/document.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace folvio {

QStringList tesseract_candidates()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("C:\\Program Files\\Tesseract-OCR\\tesseract.exe"),
            QStringLiteral("C:\\Program Files (x86)\\Tesseract-OCR\\tesseract.exe")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("/opt/homebrew/bin/tesseract"), QStringLiteral("/usr/local/bin/tesseract")};
#else
    return {QStringLiteral("/usr/bin/tesseract"), QStringLiteral("/usr/local/bin/tesseract"), QStringLiteral("/snap/bin/tesseract")};
#endif
}

QString _find_tesseract(const QStringList& candidates)
{
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (!on_path.isEmpty())
        return on_path;
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return QString();
}

QString tesseract_install_hint()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("https://github.com/UB-Mannheim/tesseract/wiki");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("brew install tesseract tesseract-lang");
#else
    return QStringLiteral("sudo apt install tesseract-ocr tesseract-ocr-por tesseract-ocr-eng");
#endif
}

QString prepare_tesseract(const QStringList& candidates)
{
    const QString found = _find_tesseract(candidates);
    if (found.isEmpty())
        return QStringLiteral("tesseract");
    const QString tessdata = QFileInfo(found).absoluteDir().filePath(QStringLiteral("tessdata"));
    if (QFileInfo(tessdata).isDir())
        qputenv("TESSDATA_PREFIX", QFile::encodeName(QDir::toNativeSeparators(tessdata)));
    return found;
}

namespace {

// The environment of every Tesseract child: one thread each, since the pages themselves
// run in parallel (Tesseract's own threads would only compete with each other).
QProcessEnvironment tesseract_environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return env;
}

// Runs a short query; its standard output and error together, or an Error.
QString run_query(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessEnvironment(tesseract_environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(10000))
        throw Error(t(QStringLiteral("tool.ocr.not_started"), {{QStringLiteral("reason"), process.errorString()}}));
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        throw Error(t(QStringLiteral("tool.ocr.no_answer")));
    }
    const QString answer = QString::fromUtf8(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Error(t(QStringLiteral("tool.ocr.failed"), {{QStringLiteral("reason"), QString(answer.trimmed())}}));
    return answer;
}

}  // namespace

QString tesseract_version(const QString& program)
{
    const QString answer = run_query(program, {QStringLiteral("--version")});
    static const QRegularExpression version(QStringLiteral("tesseract\\s+v?(\\d+[^\\s]*)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = version.match(answer);
    if (!match.hasMatch())
        throw Error(t(QStringLiteral("tool.ocr.no_version")), answer);
    return match.captured(1);
}

QStringList parse_tesseract_languages(const QString& answer)
{
    QStringList lines = answer.split(QLatin1Char('\n'));
    QStringList codes;
    bool header_seen = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!header_seen) {
            header_seen = true;  // "List of available languages in "…" (n):"
            continue;
        }
        codes << line;
    }
    return codes;
}

QStringList tesseract_languages(const QString& program)
{
    return parse_tesseract_languages(run_query(program, {QStringLiteral("--list-langs")}));
}

namespace {

// A page image as binary PGM: lossless, and read by Tesseract without any decoding work. The
// rendering is handed over in grey: Tesseract recognises grey anyway, and finding the
// threshold of one channel instead of three halves its time per page.
QByteArray to_pgm(const QImage& rendering)
{
    const QImage grey = rendering.convertToFormat(QImage::Format_Grayscale8);
    const QByteArray header = QStringLiteral("P5\n%1 %2\n255\n").arg(grey.width()).arg(grey.height()).toLatin1();
    const qsizetype row = grey.width();
    QByteArray data;
    data.reserve(header.size() + row * grey.height());
    data.append(header);
    for (int y = 0; y < grey.height(); ++y)
        data.append(reinterpret_cast<const char*>(grey.constScanLine(y)), row);
    return data;
}

struct PageOutcome {
    bool kept = false;  // the page carries text of its own
    QByteArray data;    // Tesseract's output: a one-page PDF or the page's text
    QSize image_size;   // pixels of the rendering that was recognised
};

// What the workers share.
struct Run {
    QString input;
    OcrOptions options;
    QString program;
    QProcessEnvironment env;
    int total = 0;
    std::vector<PageOutcome> pages;
};

QStringList tesseract_page_arguments(const QString& language, OcrFormat format)
{
    QStringList args = {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("--dpi"), QString::number(OCR_DPI), QStringLiteral("-l"),
                        language,
                        // The form feeds between pages are the file's own; Tesseract adds none.
                        QStringLiteral("-c"), QStringLiteral("page_separator=")};
    if (format == OcrFormat::Pdf)
        args << QStringLiteral("-c") << QStringLiteral("textonly_pdf=1") << QStringLiteral("pdf");
    else
        args << QStringLiteral("txt");
    return args;
}

QString tesseract_failure(const QString& errors, int page, const QString& language)
{
    static const QRegularExpression language_error(QStringLiteral("Failed loading language '([^']*)'"));
    const QRegularExpressionMatch match = language_error.match(errors);
    if (match.hasMatch() || errors.contains(QLatin1String("couldn't load any languages"))) {
        const QString code = match.hasMatch() ? match.captured(1) : language;
        return t(QStringLiteral("tool.ocr.no_language"), {{QStringLiteral("code"), code}});
    }
    QString detail = errors.trimmed();
    if (detail.size() > 400)
        detail = detail.right(400);
    return t(QStringLiteral("tool.ocr.failed_page"), {{QStringLiteral("page"), page + 1}, {QStringLiteral("reason"), detail}});
}

// One page through Tesseract; its output goes to the page's slot. Throws Error when
// Tesseract fails or takes too long, and CancelledError when the run stops meanwhile.
void recognise(const Run& run, int index, const QByteArray& image, PageOutcome& page, const PageJob& job)
{
    QProcess process;
    process.setProcessEnvironment(run.env);
    process.start(run.program, tesseract_page_arguments(run.options.language, run.options.format));
    if (!process.waitForStarted(10000))
        throw Error(t(QStringLiteral("tool.ocr.not_started"), {{QStringLiteral("reason"), process.errorString()}}));
    process.write(image);
    process.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(50);
        if (job.stopping() || clock.elapsed() > run.options.page_timeout_ms) {
            process.kill();
            process.waitForFinished(5000);
            if (job.stopping())
                throw CancelledError();
            throw Error(t(QStringLiteral("tool.ocr.page_timeout"),
                          {{QStringLiteral("seconds"), run.options.page_timeout_ms / 1000}, {QStringLiteral("page"), index + 1}}));
        }
    }
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        (run.options.format == OcrFormat::Pdf && !output.startsWith("%PDF")))
        throw Error(tesseract_failure(QString::fromUtf8(process.readAllStandardError()), index, run.options.language));
    page.data = output;
}

// One page: kept when it already has text (for a PDF result), otherwise rendered with the
// worker's own document and recognised.
void recognise_page(Run& run, const mu::Document& doc, int index, PageJob& job)
{
    PageOutcome& page = run.pages[size_t(index)];
    if (run.options.format == OcrFormat::Pdf && !mu::page_text(doc, index).trimmed().isEmpty()) {
        page.kept = true;
        return;
    }
    mu::RenderOptions render;
    render.scale = OCR_DPI / 72.0;
    render.annotations = false;
    render.cookie = &job.cookie();
    QByteArray image;
    {
        const QImage rendered = mu::render_page(doc, index, render);
        page.image_size = rendered.size();
        image = to_pgm(rendered);
    }
    // A page rendered while the run was stopped goes no further.
    if (job.stopping())
        throw CancelledError();
    recognise(run, index, image, page, job);
}

// The matrix that places a text layer made from the rendering of a page onto that page: the
// layer covers the rendered image, whose top-left corner is the page's top-left corner as
// shown (crop box, rotation), one image pixel being 72/OCR_DPI points.
QTransform layer_matrix(const QRectF& crop, int rotation, const QRectF& layer, QSize image)
{
    const double k = OCR_DPI / 72.0;
    const double shown_h = (rotation == 90 || rotation == 270) ? crop.width() : crop.height();
    const double image_w = image.width() / k, image_h = image.height() / k;
    const double sx = image_w / layer.width(), sy = image_h / layer.height();
    // Layer space → the page as shown (origin bottom-left, y up).
    const QTransform to_shown(sx, 0, 0, sy, -layer.left() * sx, shown_h - image_h - layer.top() * sy);
    // The page as shown → the page's own user space.
    const double x0 = crop.left(), y0 = crop.top(), x1 = crop.right(), y1 = crop.bottom();
    QTransform to_user;
    switch (rotation) {
    case 90:
        to_user = QTransform(0, 1, -1, 0, x1, y0);
        break;
    case 180:
        to_user = QTransform(-1, 0, 0, -1, x1, y1);
        break;
    case 270:
        to_user = QTransform(0, -1, 1, 0, x0, y1);
        break;
    default:
        to_user = QTransform(1, 0, 0, 1, x0, y0);
        break;
    }
    return to_shown * to_user;
}

// A PDF rectangle as x0 y0 x1 y1 in a QRectF whose top() is y0 (PDF's y-up space).
QRectF pdf_box(QPDFObjectHandle box)
{
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return QRectF(QPointF(std::min(r.llx, r.urx), std::min(r.lly, r.ury)), QPointF(std::max(r.llx, r.urx), std::max(r.lly, r.ury)));
}

QString number(double v)
{
    return QString::number(v, 'f', 4);
}

// Lays one page's text layer over the page: the page's own contents are wrapped in q … Q, so
// nothing they leave in the graphics state moves the layer.
void overlay_layer(QPDF& target, QPDFPageObjectHelper page, QPDF& layer_pdf, QSize image, int serial)
{
    std::vector<QPDFPageObjectHelper> layer_pages = QPDFPageDocumentHelper(layer_pdf).getAllPages();
    if (layer_pages.empty())
        throw Error(t(QStringLiteral("tool.ocr.empty_layer")));
    QPDFPageObjectHelper layer_page = layer_pages.front();
    const QRectF layer_box = pdf_box(layer_page.getMediaBox());
    QPDFObjectHandle form = target.copyForeignObject(layer_page.getFormXObjectForPage(false));

    // MuPDF shows the crop box clipped to the media box.
    const QRectF crop = pdf_box(page.getCropBox()).intersected(pdf_box(page.getMediaBox()));
    int rotation = 0;
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger())
        rotation = ((int(rotate.getIntValue()) % 360) + 360) % 360 / 90 * 90;
    if (layer_box.width() <= 0 || layer_box.height() <= 0 || crop.isEmpty())
        return;
    const QTransform m = layer_matrix(crop, rotation, layer_box, image);

    QPDFObjectHandle dict = page.getObjectHandle();
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
    std::string name;
    for (int n = serial;; ++n) {
        name = "/FolvioOcr" + std::to_string(n);
        if (!xobjects.hasKey(name))
            break;
    }
    xobjects.replaceKey(name, form);
    resources.replaceKey("/XObject", xobjects);
    dict.replaceKey("/Resources", resources);

    const QString place = QStringLiteral("\nQ\nq %1 %2 %3 %4 %5 %6 cm %7 Do Q\n")
                              .arg(number(m.m11()), number(m.m12()), number(m.m21()), number(m.m22()), number(m.dx()), number(m.dy()),
                                   QString::fromStdString(name));
    page.addPageContents(QPDFObjectHandle::newStream(&target, "q\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(&target, place.toStdString()), false);
}

void write_pdf(const Run& run, const QString& output)
{
    qpdf::Document doc = qpdf::Document::open(run.input, run.options.password);
    // Tesseract's PDFs are read by qpdf only while the result is written: they stay here.
    std::vector<std::shared_ptr<QPDF>> layers;
    run_on_big_stack([&] {
        qpdf::guard([&] {
            std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(doc.qpdf()).getAllPages();
            if (int(pages.size()) != run.total)
                throw Error(t(QStringLiteral("msg.pages_unreadable"), {{QStringLiteral("path"), QDir::toNativeSeparators(run.input)}}));
            for (int i = 0; i < run.total; ++i) {
                const PageOutcome& outcome = run.pages[size_t(i)];
                if (outcome.kept || outcome.data.isEmpty())
                    continue;
                auto layer = QPDF::create();
                layer->setSuppressWarnings(true);
                layer->processMemoryFile("text layer", outcome.data.constData(), size_t(outcome.data.size()));
                layers.push_back(layer);
                overlay_layer(doc.qpdf(), pages[size_t(i)], *layer, outcome.image_size, i + 1);
            }
        });
    });
    qpdf::WriteOptions options;
    options.preserve_encryption = true;
    OutputFile out(output, {run.input});
    doc.write(out, options);
    out.commit();
}

// Writes the pages' texts, form feeds between them; returns false when every page's text
// is blank (the file is still written: a page where nothing was found is a result too).
bool write_text(const Run& run, const QString& output)
{
    QByteArray text;
    bool found = false;
    for (int i = 0; i < run.total; ++i) {
        if (i > 0)
            text.append('\f');
        text.append(run.pages[size_t(i)].data);
        found = found || !run.pages[size_t(i)].data.trimmed().isEmpty();
    }
    OutputFile out(output, {run.input});
    QFile file(out.temp_path());
    // Text mode: line feeds become the platform's line ends.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || file.write(text) != text.size() || !file.flush())
        throw Error(write_problem_text(output, file.errorString()));
    file.close();
    out.commit(true);
    return found;
}

void check_languages(const QString& program, const QString& language)
{
    QStringList installed;
    try {
        installed = tesseract_languages(program);
    } catch (const Error&) {
        return;  // the page runs will tell
    }
    for (const QString& code : language.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        if (!installed.contains(code))
            throw Error(t(QStringLiteral("tool.ocr.no_language"), {{QStringLiteral("code"), code}}));
}

}  // namespace

OcrResult ocr_pdf(const QString& input, const QString& output, const OcrOptions& options, const OcrProgress& progress)
{
    const WorkingOn working_on(input);
    check_not_input(output, {input});
    if (!QFileInfo(input).isFile())
        throw Error(file_problem_text(FileProblem::NoSuchFile, input));
    static const QRegularExpression language_code(QStringLiteral("^[A-Za-z0-9_]+(\\+[A-Za-z0-9_]+)*$"));
    if (!language_code.match(options.language).hasMatch())
        throw Error(t(QStringLiteral("tool.ocr.bad_language"), {{QStringLiteral("code"), options.language}}));

    Run run;
    run.input = input;
    run.options = options;
    // A document the user opened in a tab with its password is recognised with it.
    if (run.options.password.isEmpty())
        run.options.password = known_password(input);
    {
        OpenRequest request;
        request.password = run.options.password;
        run.total = mu::page_count(mu::open(input, request));
    }
    run.program = options.tesseract.isEmpty() ? prepare_tesseract() : options.tesseract;
    tesseract_version(run.program);
    check_languages(run.program, options.language);
    run.env = tesseract_environment();
    run.pages.resize(size_t(run.total));

    OcrResult result;
    result.pages = run.total;
    PageRun page_run;
    page_run.input = input;
    page_run.pages = run.total;
    page_run.jobs = options.jobs;
    page_run.open = [&run] {
        OpenRequest request;
        request.password = run.options.password;
        return mu::open(run.input, request);
    };
    page_run.progress = progress;
    run_pages(page_run, [&run](const mu::Document& doc, int index, PageJob& job) { recognise_page(run, doc, index, job); });
    if (progress && !progress(run.total, run.total))
        throw CancelledError();

    for (const PageOutcome& page : run.pages)
        (page.kept ? result.kept : result.recognised) += 1;
    if (options.format == OcrFormat::Text)
        result.text_found = write_text(run, output);
    else
        write_pdf(run, output);
    return result;
}

}  // namespace folvio
