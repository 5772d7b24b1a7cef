/*
 * Builds the OCR form, keeps the language combo and _lang_codes in step, and runs ocr_pdf on a
 * worker behind a progress dialog. The combo starts from LANG_KEYS. It is rebuilt from Tesseract's
 * installed languages each time a run prepares Tesseract, and keeps the chosen code when that code
 * is still present. _run settles the source, output path, Tesseract and password in turn; a cancel
 * or failure at any step ends the run before work starts. The output path's extension follows the
 * format combo, both on load and when the format changes.
 */
#include "app/tools/ocr.h"

#include "app/constants.h"
#include "app/progress_run.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/mupdf/document.h"
#include "core/ops/ocr.h"
#include "core/ops/output_name.h"
#include "core/passwords.h"
#include "core/settings/i18n.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>

#include <optional>
#include <utility>

namespace folvio {

namespace {

// The language list before Tesseract was asked: (translation key, code), in list order.
const std::pair<const char*, const char*> LANG_KEYS[] = {
    {"tool.ocr.lang.pt", "por"}, {"tool.ocr.lang.en", "eng"}, {"tool.ocr.lang.pt_en", "por+eng"},
    {"tool.ocr.lang.es", "spa"}, {"tool.ocr.lang.fr", "fra"}, {"tool.ocr.lang.de", "deu"},
};

// The label of an installed language code.
QString lang_label(const QString& code)
{
    static const QHash<QString, QString> keys = {
        {QStringLiteral("por"), QStringLiteral("tool.ocr.lang.pt")}, {QStringLiteral("eng"), QStringLiteral("tool.ocr.lang.en")},
        {QStringLiteral("spa"), QStringLiteral("tool.ocr.lang.es")}, {QStringLiteral("fra"), QStringLiteral("tool.ocr.lang.fr")},
        {QStringLiteral("deu"), QStringLiteral("tool.ocr.lang.de")},
    };
    if (code == QLatin1String("ita"))
        return QStringLiteral("Italian");
    // A code with no entry comes back unchanged, so "chi_sim" shows as chi_sim, while "spa" shows
    // the translated tool.ocr.lang.es text.
    const auto key = keys.constFind(code);
    return key == keys.constEnd() ? code : t(*key);
}

QString with_extension(const QString& path, int format)
{
    const QFileInfo info(path);
    const QString ext = format == 1 ? QStringLiteral(".txt") : QStringLiteral(".pdf");
    // Strips the last suffix with its dot before adding the new one, so "/d/scan_ocr.pdf" with
    // format 1 becomes "/d/scan_ocr.txt". A path with no suffix, such as "/d/scan", just gains
    // ".pdf" or ".txt".
    const QString base = info.suffix().isEmpty() ? path : path.left(path.size() - info.suffix().size() - 1);
    return base + ext;
}

}  // namespace

OcrPage::OcrPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("search"), t(QStringLiteral("tool.ocr.name")), t(QStringLiteral("tool.ocr.desc")),
               t(QStringLiteral("tool.ocr.btn")), std::move(status), parent),
      _tesseract_candidates(tesseract_candidates())
{
    _add_source_section(QStringLiteral("tool.ocr.source"));

    _form->addWidget(section(t(QStringLiteral("tool.ocr.options"))));
    auto* form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight);
    auto row_label = [](const char* key) {
        auto* label = new QLabel(t(QString::fromLatin1(key)));
        label->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(TEXT_SEC)));
        return label;
    };
    cmb_lang = new QComboBox();
    cmb_lang->setObjectName(QStringLiteral("cmb_lang"));
    for (const auto& [key, code] : LANG_KEYS) {
        cmb_lang->addItem(t(QString::fromLatin1(key)));
        // _lang_codes is filled in the same order as the combo items, so a combo index is also an
        // index into it.
        _lang_codes << QString::fromLatin1(code);
    }
    cmb_lang->setCurrentIndex(0);
    form->addRow(row_label("tool.ocr.lang_label"), cmb_lang);
    cmb_fmt = new QComboBox();
    cmb_fmt->setObjectName(QStringLiteral("cmb_fmt"));
    cmb_fmt->addItems({t(QStringLiteral("tool.ocr.format.pdf")), t(QStringLiteral("tool.ocr.format.txt"))});
    cmb_fmt->setCurrentIndex(0);
    connect(cmb_fmt, &QComboBox::currentIndexChanged, this, &OcrPage::_on_fmt_change);
    form->addRow(row_label("tool.ocr.format_label"), cmb_fmt);
    _form->addLayout(form);

    _add_hidden_output(QStringLiteral("tool.ocr.output"), QStringLiteral("ocr_output.pdf"));
    _form->addStretch(1);
}

void OcrPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    // The suggested name follows the current format, so choosing text first and then loading a
    // file gives a .txt name.
    drop_out->set_path(with_extension(suffixed_path(path, QStringLiteral("_ocr")), cmb_fmt->currentIndex()));
    _show_source_info([&] {
        if (!QFileInfo(path).isFile())
            throw Error(file_problem_text(FileProblem::NoSuchFile, path));
        const mu::Document doc = mu::open_document(path);
        return t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), mu::page_count(doc)}});
    });
}

void OcrPage::_on_fmt_change(int index)
{
    // An empty output field stays empty rather than becoming a bare extension.
    if (!drop_out->path().isEmpty())
        drop_out->set_path(with_extension(drop_out->path(), index));
}

bool OcrPage::_ensure_tesseract()
{
    // Runs on every _run, so languages installed since the last run show up without a restart.
    _tesseract = prepare_tesseract(_tesseract_candidates);
    try {
        // Asking for the version tests whether the prepared program runs. A throw shows the
        // install hint and ends the run.
        tesseract_version(_tesseract);
    } catch (const Error&) {
        prompts::critical(this, t(QStringLiteral("tool.ocr.tess_not_found")),
                          t(QStringLiteral("tool.ocr.tess_msg"), {{QStringLiteral("hint"), tesseract_install_hint()}}));
        return false;
    }
    try {
        // A failure to list languages does not stop the run; it goes on with the current list.
        _update_lang_combo(tesseract_languages(_tesseract));
    } catch (const Error&) {
        // The list stays as it was.
    }
    return true;
}

void OcrPage::_update_lang_combo(const QStringList& installed)
{
    // Remembers the chosen code rather than its index, because the rebuilt list may hold codes in
    // a different order.
    const QString selected = _lang_codes.value(cmb_lang->currentIndex());
    QStringList codes;
    QStringList labels;
    for (const QString& code : installed) {
        // Skips "osd" and repeated codes: an installed list of eng, osd, por, eng gives eng, por
        // and then the added por+eng.
        if (code == QLatin1String("osd") || codes.contains(code))
            continue;
        codes << code;
        labels << lang_label(code);
    }
    if (codes.contains(QStringLiteral("por")) && codes.contains(QStringLiteral("eng"))) {
        codes << QStringLiteral("por+eng");
        labels << t(QStringLiteral("tool.ocr.lang.pt_en"));
    }
    // When no usable code is installed, eng is offered so the list is never empty.
    if (codes.isEmpty()) {
        codes << QStringLiteral("eng");
        labels << t(QStringLiteral("tool.ocr.lang.en"));
    }
    // Blocks the combo's signals so that clearing and refilling it emits no index changes while
    // the items and _lang_codes disagree.
    const QSignalBlocker blocker(cmb_lang);
    cmb_lang->clear();
    cmb_lang->addItems(labels);
    _lang_codes = codes;
    // indexOf gives -1 when the old code is gone, and the max turns that into the first item.
    cmb_lang->setCurrentIndex(std::max(0, int(codes.indexOf(selected))));
}

void OcrPage::_run()
{
    // Turns away a second start while a recognition is still in progress.
    if (_running)
        return;
    const QString input = _source_file();
    if (input.isEmpty())
        return;
    const int format = cmb_fmt->currentIndex() == 1 ? 1 : 0;
    const QString output = _resolve_output_file(drop_out, input,
                                                format == 1 ? QStringLiteral("file_filter.txt") : QStringLiteral("file_filter.pdf"));
    if (output.isEmpty())
        return;
    // Tesseract is checked only after the output is chosen. The language refresh it triggers
    // happens before the chosen code is read below.
    if (!_ensure_tesseract())
        return;

    OcrOptions options;
    options.language = _lang_codes.value(cmb_lang->currentIndex(), QStringLiteral("eng"));
    options.format = format == 1 ? OcrFormat::Text : OcrFormat::Pdf;
    options.tesseract = _tesseract;
    // No value means the password prompt was cancelled, and the run ends quietly.
    const std::optional<QString> password = ask_pdf_password(this, input);
    if (!password)
        return;
    options.password = *password;

    _running = true;
    OcrResult result;
    const std::exception_ptr failure = run_with_progress(
        this,
        {QStringLiteral("ocr_progress"),
         t(QStringLiteral("progress.ocr.title")),
         [](int current, int count) {
             return t(QStringLiteral("progress.ocr.page"), {{QStringLiteral("current"), current}, {QStringLiteral("total"), count}});
         },
         {},
         0},
        [&result, input, output, options](const ProgressReport& report) { result = ocr_pdf(input, output, options, report); });
    // Cleared before the outcome is checked, so a failed or cancelled run does not leave the page
    // refusing new starts.
    _running = false;
    if (!_run_ended_well(failure, t(QStringLiteral("tool.ocr.error"))))
        return;
    QString count = t(QStringLiteral("tool.ocr.recognised"),
                      {{QStringLiteral("n"), result.recognised}, {QStringLiteral("total"), result.pages}});
    if (!result.text_found)
        count += QStringLiteral("  ·  ") + t(QStringLiteral("tool.ocr.no_text"));
    _status(QStringLiteral("✔  OCR → ") + output + QStringLiteral("  ·  ") + count);
    prompts::information(this, t(QStringLiteral("msg.done")), t(QStringLiteral("tool.ocr.done"), {{QStringLiteral("path"), output}}));
}

}  // namespace folvio
