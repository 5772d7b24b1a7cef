#pragma once
// The modal prompt for the password of a protected PDF, and the theme colours that the
// program's small dialogs take from their parent. GUI thread only.

#include <QColor>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace folvio {

struct ThemeColors {
    QColor primary;    // main text
    QColor secondary;  // secondary text
    QColor background;
    QColor border;
};

// The colours of the theme a dialog with this parent should take. The nearest widget up the
// parent chain (the parent itself first) that carries the dynamic property "_dark_mode"
// decides; without one the application palette does (a dark window colour means the dark
// theme), so a dialog always matches the theme on screen.
// Dark: TEXT_PRI, TEXT_SEC, BG_INNER, BORDER. Light: LP, LQ, LN, LO.
ThemeColors _theme_colors(const QWidget* parent);

class PdfPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // file_name is shown under the heading; wrong shows the line saying that the last
    // password did not open the document.
    explicit PdfPasswordDialog(const QString& file_name, bool wrong = false, QWidget* parent = nullptr);

    // The typed text (read after the dialog was accepted).
    QString password() const;

private:
    QLineEdit* _password_edit = nullptr;  // object name "password_edit"
    QLabel* _wrong_lbl = nullptr;         // object name "wrong_lbl"
    QPushButton* _open_btn = nullptr;
    QPushButton* _cancel_btn = nullptr;
};

}  // namespace folvio
