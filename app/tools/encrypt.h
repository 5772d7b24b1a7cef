#pragma once
// The encryption page: a PDF protected with passwords, or an unprotected copy of a protected
// one. The password fields are read for one run and never stored or logged.

#include "app/base.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace folvio {

class EncryptPage : public BasePage {
    Q_OBJECT
public:
    explicit EncryptPage(StatusFn status, QWidget* parent = nullptr);

    bool offers_auto_load() const override { return true; }
    void _run() override;

    void _load_input(const QString& path) override;

private:
    void _on_mode(int index);

    void _run_encrypt(const QString& input, const QString& output);
    void _run_decrypt(const QString& input, const QString& output);
    void _finish(const QString& message_key, const QString& output);

    QComboBox* cmb_mode = nullptr;            // 0 encrypt, 1 decrypt (object name "cmb_mode")
    QGroupBox* grp_enc = nullptr;             // object name "grp_enc"
    QGroupBox* grp_dec = nullptr;             // object name "grp_dec"
    QLineEdit* edit_owner = nullptr;          // object name "edit_owner"
    QLineEdit* edit_owner_confirm = nullptr;  // object name "edit_owner_confirm"
    QLineEdit* edit_user = nullptr;           // object name "edit_user"
    QLineEdit* edit_pwd = nullptr;            // object name "edit_pwd"
};

}  // namespace folvio
