#pragma once
// Every message box and file dialog the program raises goes through these functions. The
// program shows the real Qt dialogs; a test installs a Responder that answers them instead
// and records what was asked.

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace folvio::prompts {

enum class Kind { Information, Warning, Critical, Question, SaveFile, OpenFile, OpenFiles, Directory, Color };

struct Request {
    Kind kind;
    QString title;
    QString text;    // message text, or the dialog's start path
    QString filter;  // file dialogs
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
};

struct Answer {
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QStringList paths;  // chosen files or folder; empty = cancelled
    QColor color;       // invalid = cancelled
};

using Responder = std::function<Answer(const Request&)>;

// Installs a responder (tests); an empty one restores the real dialogs.
void set_responder(Responder responder);

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);

// A warning with a button named accept_text (such as "Replace") and Cancel, Cancel the
// default; true when accepted. A responder sees a Question with Yes (accept) and Cancel.
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept_text);

// Empty results mean the user cancelled.
QString save_file(QWidget* parent, const QString& title, const QString& start, const QString& filter);
QString open_file(QWidget* parent, const QString& title, const QString& start, const QString& filter);
QStringList open_files(QWidget* parent, const QString& title, const QString& start, const QString& filter);
QString directory(QWidget* parent, const QString& title, const QString& start);
QColor color(QWidget* parent, const QColor& initial, const QString& title);

}  // namespace folvio::prompts
