/*
 * Builds the convert page, which writes a PDF either as page images into a folder or as one file
 * of another format. Only one output destination shows at a time. _on_format_changed keeps the DPI
 * group, the visible destination, the default file name and the suggested path in step with the
 * chosen CONVERT_FORMATS entry, and _load_input fills the source summary and both destinations.
 * _run resolves the output and asks for a password, then calls convert_pdf through
 * run_with_progress. It sorts the result or exception into a RunOutcome, which decides what the
 * label, status line and message box say. _running is set across the run.
 */
#include "app/tools/convert.h"

#include "app/constants.h"
#include "app/progress_run.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/convert/convert.h"
#include "core/mupdf/document.h"
#include "core/pages.h"
#include "core/passwords.h"
#include "core/settings/i18n.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <utility>

namespace folvio {

namespace {

// The path with its extension replaced (report.pdf → report.docx).
QString with_extension(const QString& path, const QString& extension)
{
    // name_extension reads the extension from the file name alone, so dots in folder names are not
    // cut. The extension passed in carries its leading dot, as the caller's "converted" +
    // extension shows.
    const QFileInfo info(path);
    const QString ext = name_extension(info.fileName());
    return path.left(path.size() - ext.size()) + extension;
}

QLabel* row_label(const char* key)
{
    auto* label = new QLabel(t(QString::fromLatin1(key)));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(TEXT_SEC)));
    return label;
}

// The form of a group box. The format names are long and the tool area can be narrow: the
// box gives its width to the field rather than to side padding.
QFormLayout* group_form(QGroupBox* box)
{
    // Narrow side padding and zeroed horizontal margins give the width to the field; the vertical
    // margins are kept.
    box->setStyleSheet(QStringLiteral("QGroupBox { padding-left: 4px; padding-right: 4px; }"));
    auto* form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight);
    form->setContentsMargins(0, form->contentsMargins().top(), 0, form->contentsMargins().bottom());
    return form;
}

// What a run left for the GUI thread.
struct RunOutcome {
    ConvertResult result;
    QString error;
    bool cancelled = false;
    int images_written = 0;  // page images written before a stop
};

}  // namespace

ConvertPage::ConvertPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("exchange-alt"), t(QStringLiteral("tool.convert.name")), t(QStringLiteral("tool.convert.desc")),
               t(QStringLiteral("tool.convert.btn")), std::move(status), parent)
{
    _add_source_section(QStringLiteral("tool.convert.source"));

    auto* format_box = new QGroupBox(t(QStringLiteral("tool.convert.format_section")));
    cmb_format = new QComboBox();
    cmb_format->setObjectName(QStringLiteral("cmb_format"));
    // Items follow CONVERT_FORMATS order, so the combo index doubles as the index into that table.
    for (const ConvertFormatInfo& info : CONVERT_FORMATS)
        cmb_format->addItem(t(QString::fromLatin1(info.entry_key)));
    cmb_format->setCurrentIndex(0);
    group_form(format_box)->addRow(row_label("tool.convert.format_label"), cmb_format);
    _form->addWidget(format_box);

    _grp_dpi = new QGroupBox(t(QStringLiteral("tool.convert.img_options")));
    _grp_dpi->setObjectName(QStringLiteral("_grp_dpi"));
    cmb_dpi = new QComboBox();
    cmb_dpi->setObjectName(QStringLiteral("cmb_dpi"));
    // _run maps this index into DPI_VALUES, so the items follow that table's order; index 1 is the
    // default.
    cmb_dpi->addItems(
        {t(QStringLiteral("tool.convert.dpi_72")), t(QStringLiteral("tool.convert.dpi_150")), t(QStringLiteral("tool.convert.dpi_300"))});
    cmb_dpi->setCurrentIndex(1);
    group_form(_grp_dpi)->addRow(row_label("tool.convert.dpi_label"), cmb_dpi);
    _form->addWidget(_grp_dpi);

    _sec_out_folder = section(t(QStringLiteral("tool.convert.output_folder")));
    _form->addWidget(_sec_out_folder);
    _drop_folder = new DropFileEdit(t(QStringLiteral("tool.convert.folder_hint")));
    _drop_folder->setObjectName(QStringLiteral("_drop_folder"));
    _drop_folder->set_browse([this] { _pick_output_folder(); }, t(QStringLiteral("btn.choose")));
    _form->addWidget(_drop_folder);

    _section_file = section(t(QStringLiteral("tool.convert.output_file")));
    _form->addWidget(_section_file);
    _drop_file = new DropFileEdit(QStringLiteral("converted.docx"), QString(), true, QStringLiteral("converted.docx"));
    _drop_file->setObjectName(QStringLiteral("_drop_file"));
    _form->addWidget(_drop_file);

    lbl_result = new QLabel();
    lbl_result->setObjectName(QStringLiteral("lbl_result"));
    lbl_result->setWordWrap(true);
    lbl_result->setStyleSheet(QStringLiteral("font-weight:600; font-size:11pt; color:#059669; background:transparent; padding:10px 4px;"));
    _form->addWidget(lbl_result);
    _form->addStretch(1);

    connect(cmb_format, &QComboBox::currentIndexChanged, this, &ConvertPage::_on_format_changed);
    // The first format (PNG) writes into a folder: its section shows from the start.
    _on_format_changed(cmb_format->currentIndex());
}

void ConvertPage::_pick_output_folder()
{
    const QString folder = pick_folder(this);
    // An empty result means the picker was dismissed, and the current folder is kept.
    if (!folder.isEmpty())
        _drop_folder->set_path_silently(folder);
}

void ConvertPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    _show_source_info([&] {
        if (!QFileInfo(path).isFile())
            throw Error(file_problem_text(FileProblem::NoSuchFile, path));
        // If the document needs a password, the one known for this path is tried; authentication
        // failing or opening failing surfaces through the lambda as an exception.
        const mu::Document doc = mu::open_document(path);
        if (mu::needs_password(doc))
            mu::authenticate(doc, known_password(path));
        const int pages = mu::page_count(doc);
        const QString size = QString::number(double(QFileInfo(path).size()) / 1024.0, 'f', 1);
        return t(QStringLiteral("tool.compress.pages_info"), {{QStringLiteral("n"), pages}, {QStringLiteral("size"), size}});
    });
    // The source's folder is filled in only when the field is empty, so a folder the user chose
    // survives loading another file.
    if (_drop_folder->path().isEmpty())
        _drop_folder->set_path_silently(QFileInfo(path).absolutePath());
    const ConvertFormatInfo& info = CONVERT_FORMATS.at(size_t(std::max(0, cmb_format->currentIndex())));
    // Only file formats get a suggested file path; image formats write into the folder.
    if (!info.images)
        _drop_file->set_path_silently(with_extension(path, QString::fromLatin1(info.extension)));
}

void ConvertPage::_on_format_changed(int index)
{
    // Guards the -1 the signal carries when the combo has no current item.
    if (index < 0 || index >= int(CONVERT_FORMATS.size()))
        return;
    const ConvertFormatInfo& info = CONVERT_FORMATS.at(size_t(index));
    // The last result names a file of the format before.
    lbl_result->clear();
    _grp_dpi->setVisible(info.images);
    // The output sections follow the format in compact mode too: the folder section shows
    // from the start, so keeping it while a file format is chosen would name the wrong output.
    _sec_out_folder->setVisible(info.images);
    _drop_folder->setVisible(info.images);
    _section_file->setVisible(!info.images);
    _drop_file->setVisible(!info.images);
    if (!info.images) {
        const QString extension = QString::fromLatin1(info.extension);
        _drop_file->set_default_name(QStringLiteral("converted") + extension);
        // With a source loaded, the suggested output is renamed to the new extension, replacing
        // whatever the file field held.
        if (!drop_in->path().isEmpty())
            _drop_file->set_path_silently(with_extension(drop_in->path(), extension));
    }
}

void ConvertPage::_run()
{
    // _running is true for the whole run_with_progress call, so a second call during it returns
    // here.
    if (_running)
        return;
    const QString input = _source_file();
    if (input.isEmpty())
        return;
    lbl_result->clear();
    const int index = std::max(0, cmb_format->currentIndex());
    const ConvertFormatInfo& info = CONVERT_FORMATS.at(size_t(index));
    ConvertOptions options;
    options.format = info.format;
    options.dpi = DPI_VALUES.at(size_t(std::clamp(cmb_dpi->currentIndex(), 0, int(DPI_VALUES.size()) - 1)));
    // Image formats resolve a folder; other formats resolve a file, using the format's filter key.
    const QString output = info.images ? _resolve_output_dir(_drop_folder, input)
                                       : _resolve_output_file(_drop_file, input, QString::fromLatin1(info.filter_key));
    if (output.isEmpty())
        return;

    // A protected document asks for its password, as the viewer does.
    const std::optional<QString> password = ask_pdf_password(this, input);
    // An empty optional stops the run without a message.
    if (!password)
        return;
    options.password = *password;

    const QString ext_upper = info.images ? QString::fromLatin1(info.extension).toUpper()
                                          : QString::fromLatin1(info.extension).mid(1).toUpper();
    _status(info.images ? QStringLiteral("→ %1 @ %2 DPI…").arg(ext_upper).arg(options.dpi) : QStringLiteral("→ %1…").arg(ext_upper));

    _running = true;
    ConvertResult converted;
    // The worker captures input, output and options by value and writes into converted by
    // reference. A thrown exception comes back as failure instead of propagating. The status
    // callback skips a count of 0, so no "0/n…" is shown.
    const std::exception_ptr failure = run_with_progress(
        this,
        {QStringLiteral("convert_progress"), t(QStringLiteral("progress.convert.title")),
         [](int current, int count) {
             return t(QStringLiteral("progress.convert.page"), {{QStringLiteral("current"), current}, {QStringLiteral("total"), count}});
         },
         [this](int now, int count) {
             if (now > 0)
                 _status(QStringLiteral("%1/%2…").arg(now).arg(count));
         },
         0},
        [&converted, input, output, options](const ProgressReport& report) { converted = convert_pdf(input, output, options, report); });
    // Cleared before the outcome is sorted, so the early returns below cannot leave the page
    // locked.
    _running = false;
    RunOutcome outcome;
    try {
        // Rethrown so the catch clauses can sort it by type. ImagesStoppedError is listed first,
        // so it is caught with its written count even if it derives from a type caught later.
        if (failure)
            std::rethrow_exception(failure);
        outcome.result = converted;
    } catch (const ImagesStoppedError& e) {
        outcome.cancelled = e.cancelled();
        outcome.images_written = e.written();
        if (!e.cancelled())
            outcome.error = e.message();
    } catch (const CancelledError&) {
        outcome.cancelled = true;
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    }

    // Pages already written are reported on both the cancel and the error path, so the user knows
    // files were left in the folder.
    const QString kept = outcome.images_written > 0 ? t(QStringLiteral("tool.convert.images_kept"),
                                                        {{QStringLiteral("n"), outcome.images_written}, {QStringLiteral("folder"), output}})
                                                    : QString();
    // A cancel shows no error box, only the status text and, when images were written, an
    // information message.
    if (outcome.cancelled) {
        _status(t(QStringLiteral("progress.cancelled")));
        if (!kept.isEmpty())
            prompts::information(this, t(QStringLiteral("msg.info")), kept);
        return;
    }
    if (!outcome.error.isEmpty()) {
        _show_error(kept.isEmpty() ? outcome.error : outcome.error + QStringLiteral("\n\n") + kept);
        return;
    }

    const ConvertResult& result = outcome.result;
    const QString done_key = QString::fromLatin1(info.done_key);
    // Said once, after what was written.
    const QString left_out = result.pictures_left_out ? QStringLiteral("  ·  ") + t(QStringLiteral("tool.convert.pictures_left_out"))
                                                      : QString();
    const QString left_out_box = result.pictures_left_out ? QStringLiteral("\n\n") + t(QStringLiteral("tool.convert.pictures_left_out"))
                                                          : QString();
    if (info.images) {
        lbl_result->setText(QStringLiteral("  %1 → %2").arg(result.written).arg(output) + left_out);
        // One image uses the singular key; any other count, 0 included, uses the plural.
        _status(QStringLiteral("✔  ") +
                t(result.written == 1 ? QStringLiteral("status.image_written") : QStringLiteral("status.images_written"),
                  {{QStringLiteral("n"), result.written}}) +
                left_out);
        prompts::information(this, t(QStringLiteral("msg.done")),
                             t(done_key, {{QStringLiteral("n"), result.written}, {QStringLiteral("folder"), output}}) + left_out_box);
    } else {
        // The label shows only the file name, while the status line and message box give the full
        // path.
        lbl_result->setText(QStringLiteral("  → ") + QFileInfo(output).fileName() + left_out);
        _status(QStringLiteral("✔  %1 → %2").arg(ext_upper, output) + left_out);
        prompts::information(this, t(QStringLiteral("msg.done")), t(done_key, {{QStringLiteral("path"), output}}) + left_out_box);
    }
}

}  // namespace folvio
