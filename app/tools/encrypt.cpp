/*
 * Builds the encryption page, which writes either a password-protected copy of a PDF or an
 * unprotected copy of a protected one, as chosen in cmb_mode. The constructor lays out one
 * password group per mode, and _on_mode shows the matching group and gives the proposed output an
 * "_enc" or "_dec" suffix. _run checks the source, the output and the input before handing off to
 * _run_encrypt or _run_decrypt. Both end in _finish, and a failure on the way ends the run with a
 * warning or error instead.
 */
#include "app/tools/encrypt.h"

#include "core/passwords.h"

#include "app/constants.h"
#include "app/prompts.h"
#include "app/widgets.h"
#include "core/ops/encrypt.h"
#include "core/ops/output_name.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace folvio {

namespace {

// Makes the masked field used for all four passwords, so owner, confirmation, user and current
// password share echo mode, input hints and minimum width.
QLineEdit* password_edit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    // Keeps input methods from learning or suggesting what is typed here.
    edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    // With the long labels, a narrow tool area moves the field under its label (see
    // WrapLongRows) rather than squeezing it.
    edit->setMinimumWidth(140);
    return edit;
}

}  // namespace

EncryptPage::EncryptPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("lock"), t(QStringLiteral("tool.encrypt.name")), t(QStringLiteral("tool.encrypt.desc")),
               t(QStringLiteral("tool.encrypt.btn")), std::move(status), parent)
{
    // Marks the page as usable in the pipeline; _run_encrypt and _finish then ask
    // _is_pipeline_result how to treat the output.
    _pipeline_supported = true;
    _add_source_section(QStringLiteral("tool.encrypt.source"));

    auto* operation = new QGroupBox(t(QStringLiteral("tool.encrypt.operation")));
    auto* operation_layout = new QHBoxLayout(operation);
    cmb_mode = new QComboBox(operation);
    cmb_mode->setObjectName(QStringLiteral("cmb_mode"));
    cmb_mode->addItems({t(QStringLiteral("tool.encrypt.encrypt_opt")), t(QStringLiteral("tool.encrypt.decrypt_opt"))});
    operation_layout->addWidget(cmb_mode);
    _form->addWidget(operation);

    // Encrypt mode: the owner password is typed twice, while the user password may be left empty.
    grp_enc = new QGroupBox(t(QStringLiteral("tool.encrypt.passwords")));

    grp_enc->setObjectName(QStringLiteral("grp_enc"));
    auto* enc_form = new QFormLayout(grp_enc);
    enc_form->setLabelAlignment(Qt::AlignRight);
    enc_form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    edit_owner = password_edit(grp_enc);
    edit_owner->setObjectName(QStringLiteral("edit_owner"));
    edit_owner_confirm = password_edit(grp_enc);
    edit_owner_confirm->setObjectName(QStringLiteral("edit_owner_confirm"));
    edit_user = password_edit(grp_enc);
    edit_user->setObjectName(QStringLiteral("edit_user"));
    enc_form->addRow(t(QStringLiteral("tool.encrypt.owner_label")), edit_owner);
    enc_form->addRow(t(QStringLiteral("tool.encrypt.confirm_label")), edit_owner_confirm);
    enc_form->addRow(t(QStringLiteral("tool.encrypt.user_label")), edit_user);
    _form->addWidget(grp_enc);

    // Decrypt mode needs only the current password.
    grp_dec = new QGroupBox(t(QStringLiteral("tool.encrypt.current")));

    grp_dec->setObjectName(QStringLiteral("grp_dec"));
    auto* dec_form = new QFormLayout(grp_dec);
    dec_form->setLabelAlignment(Qt::AlignRight);
    dec_form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    edit_pwd = password_edit(grp_dec);
    edit_pwd->setObjectName(QStringLiteral("edit_pwd"));
    dec_form->addRow(t(QStringLiteral("tool.encrypt.current_label")), edit_pwd);
    _form->addWidget(grp_dec);

    // The output field starts as result.pdf; _on_mode and _load_input replace it with a path
    // derived from the input.
    _add_hidden_output(QStringLiteral("tool.encrypt.output"), QStringLiteral("result.pdf"));
    _form->addStretch(1);

    connect(cmb_mode, &QComboBox::currentIndexChanged, this, &EncryptPage::_on_mode);
    // The signal is connected after the items were added, so the start at index 0 raised none;
    // this call applies it, showing only the encrypt group.
    _on_mode(0);
}

void EncryptPage::_on_mode(int index)
{
    grp_enc->setVisible(index == 0);
    grp_dec->setVisible(index == 1);
    // With no input yet the output is left as it is; otherwise switching mode swaps the suffix, so
    // the proposed name follows the mode.
    const QString input = drop_in->path();
    if (!input.isEmpty())
        drop_out->set_path(suffixed_path(input, index == 0 ? QStringLiteral("_enc") : QStringLiteral("_dec")));
}

void EncryptPage::_load_input(const QString& path)
{
    _set_input_silently(path);
    drop_out->set_path(suffixed_path(path, cmb_mode->currentIndex() == 0 ? QStringLiteral("_enc") : QStringLiteral("_dec")));
    // The source line shows the page count and the protection state; when probe_pdf gives a
    // negative page count, "?" stands in for the number.
    _show_source_info([&] {
        const PdfState state = probe_pdf(path);
        const QVariant pages = state.pages >= 0 ? QVariant(state.pages) : QVariant(QStringLiteral("?"));
        return t(QStringLiteral("edit.status.pages"), {{QStringLiteral("n"), pages}}) + QStringLiteral("  ·  ") +
               t(state.encrypted ? QStringLiteral("tool.encrypt.status_enc") : QStringLiteral("tool.encrypt.status_dec"));
    });
}

void EncryptPage::_run()
{
    // An empty source or output path ends the run here with no message from this method.
    const QString input = _source_file();
    if (input.isEmpty())
        return;
    const QString output = _resolve_output_file(drop_out, input);
    if (output.isEmpty())
        return;
    try {
        probe_pdf(input);  // an unreadable input is reported before any password question
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    if (cmb_mode->currentIndex() == 0)
        _run_encrypt(input, output);
    else
        _run_decrypt(input, output);
}

void EncryptPage::_run_encrypt(const QString& input, const QString& output)
{
    // Both checks come before anything is written: an empty owner password or a confirmation that
    // differs ends the run with a warning. The user password is passed as typed, so it may be
    // empty.
    const QString owner = edit_owner->text();
    if (owner.isEmpty()) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("tool.encrypt.enter_owner")));
        return;
    }
    if (owner != edit_owner_confirm->text()) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("tool.encrypt.mismatch")));
        return;
    }
    try {
        encrypt_pdf(input, output, owner, edit_user->text());
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    // A result shown in the tab opens with the password just set, without a prompt.
    if (_is_pipeline_result(output))
        remember_password(output, edit_user->text().isEmpty() ? owner : edit_user->text());
    _finish(QStringLiteral("tool.encrypt.done_enc"), output);
}

void EncryptPage::_run_decrypt(const QString& input, const QString& output)
{
    try {
        // PasswordError is caught first so a wrong password gets its own warning; every other
        // Error goes to _show_error.
        decrypt_pdf(input, output, edit_pwd->text());
    } catch (const qpdf::PasswordError&) {
        prompts::warning(this, t(QStringLiteral("msg.warning")), t(QStringLiteral("tool.encrypt.wrong_pass")));
        return;
    } catch (const Error& e) {
        _show_error(e.message());
        return;
    }
    _finish(QStringLiteral("tool.encrypt.done_dec"), output);
}

void EncryptPage::_finish(const QString& message_key, const QString& output)
{
    // The status line gets only the file name and the message the full path; a pipeline result
    // goes to _pipeline_success and no dialog is shown.
    _status(QStringLiteral("✔  ") + QFileInfo(output).fileName());
    const QString message = t(message_key, {{QStringLiteral("path"), output}});
    if (_is_pipeline_result(output))
        _pipeline_success(output);
    else
        prompts::information(this, t(QStringLiteral("msg.done")), message);
}

}  // namespace folvio
