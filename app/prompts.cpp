/*
 * Routes every message box and file or colour dialog through one process-wide Responder. When one
 * is installed, each function packs its arguments into a Request, hands it over and reads the
 * matching field of the Answer; otherwise it opens the matching QMessageBox, QFileDialog or
 * QColorDialog. Each call tests the responder afresh, so installing or clearing one takes effect
 * on the next prompt.
 */
#include "app/prompts.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QPushButton>

namespace folvio::prompts {

namespace {

Responder& responder()
{
    // A function-local static is constructed on first use, so set_responder works however early it
    // is called.
    static Responder instance;
    return instance;
}

Answer ask(const Request& request)
{
    return responder()(request);
}

}  // namespace

void set_responder(Responder r)
{
    // Moving in an empty std::function restores the real dialogs, since each function tests the
    // responder for emptiness.
    responder() = std::move(r);
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    if (responder())
        ask({Kind::Information, title, text, {}, QMessageBox::Ok});
    else
        QMessageBox::information(parent, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    if (responder())
        ask({Kind::Warning, title, text, {}, QMessageBox::Ok});
    else
        QMessageBox::warning(parent, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    if (responder())
        ask({Kind::Critical, title, text, {}, QMessageBox::Ok});
    else
        QMessageBox::critical(parent, title, text);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    if (responder())
        return ask({Kind::Question, title, text, {}, buttons}).button;
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept_text)
{
    // A responder sees Yes and Cancel in place of the named accept button; only Yes counts as
    // accepted.
    if (responder())
        return ask({Kind::Question, title, text, {}, QMessageBox::Yes | QMessageBox::Cancel}).button == QMessageBox::Yes;
    // Cancel is the default and the named button is added with AcceptRole; comparing clickedButton
    // with that button means Cancel, Escape or any other way out gives false.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel, parent);
    QPushButton* accept = box.addButton(accept_text, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == accept;
}

QString save_file(QWidget* parent, const QString& title, const QString& start, const QString& filter)
{
    if (responder()) {
        // The start path travels in Request.text; the first returned path is the answer and an
        // empty list means cancelled.
        const QStringList paths = ask({Kind::SaveFile, title, start, filter}).paths;
        return paths.isEmpty() ? QString() : paths.first();
    }
    return QFileDialog::getSaveFileName(parent, title, start, filter);
}

QString open_file(QWidget* parent, const QString& title, const QString& start, const QString& filter)
{
    if (responder()) {
        const QStringList paths = ask({Kind::OpenFile, title, start, filter}).paths;
        return paths.isEmpty() ? QString() : paths.first();
    }
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QStringList open_files(QWidget* parent, const QString& title, const QString& start, const QString& filter)
{
    if (responder())
        return ask({Kind::OpenFiles, title, start, filter}).paths;
    return QFileDialog::getOpenFileNames(parent, title, start, filter);
}

QString directory(QWidget* parent, const QString& title, const QString& start)
{
    if (responder()) {
        // Directory requests carry no filter.
        const QStringList paths = ask({Kind::Directory, title, start, {}}).paths;
        return paths.isEmpty() ? QString() : paths.first();
    }
    return QFileDialog::getExistingDirectory(parent, title, start);
}

QColor color(QWidget* parent, const QColor& initial, const QString& title)
{
    if (responder())
        return ask({Kind::Color, title, initial.name(), {}}).color;
    return QColorDialog::getColor(initial, parent, title);
}

}  // namespace folvio::prompts
