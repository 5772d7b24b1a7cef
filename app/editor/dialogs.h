#pragma once
// The editor's small modal dialogs: replacing a text span, inserting text, writing a note,
// and the signature dialog with its drawing pad. GUI thread only. Colours come from the
// parent's theme (_theme_colors).

#include "app/widgets.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;

namespace folvio {

class TextEditDialog : public QDialog {
    Q_OBJECT
public:
    TextEditDialog(const QString& old_text, double size, QWidget* parent = nullptr);
    // The edited text, plain and untrimmed.
    QString new_text() const;
    QPlainTextEdit* editor() const { return _editor; }

private:
    QPlainTextEdit* _editor = nullptr;
};

class TextDialog : public QDialog {
    Q_OBJECT
public:
    explicit TextDialog(QWidget* parent = nullptr);
    QLineEdit* text_edit() const { return _text; }
    QSpinBox* size_box() const { return _size; }
    ColorTuple color_tuple() const;

private:
    QLineEdit* _text = nullptr;
    QSpinBox* _size = nullptr;
    ColorPickerButton* _color = nullptr;
};

class NoteDialog : public QDialog {
    Q_OBJECT
public:
    explicit NoteDialog(QWidget* parent = nullptr);
    QPlainTextEdit* text_edit() const { return _text; }

private:
    QPlainTextEdit* _text = nullptr;
};

// The pad on which a signature is drawn with the mouse.
class SignatureCanvas : public QWidget {
    Q_OBJECT
public:
    explicit SignatureCanvas(QWidget* parent = nullptr);
    void clear();
    // True when no stroke is finished.
    bool is_empty() const { return _strokes.isEmpty(); }
    // The finished strokes cropped to their ink with a 6-pixel margin (clipped to the pad),
    // at twice the screen resolution on a transparent background; none when empty.
    std::optional<QImage> to_image() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<QList<QPoint>> _strokes;
    QList<QPoint> _current;
    bool _drawing = false;
};

class SignatureDialog : public QDialog {
    Q_OBJECT
public:
    explicit SignatureDialog(QWidget* parent = nullptr);
    // The PNG made when the dialog was accepted, or empty.
    QString result_path() const { return _result_path; }

    // The installed handwriting fonts in preference order, or the fallback.
    static QStringList signature_fonts();

    QTabWidget* tabs() const { return _tabs; }
    SignatureCanvas* pad() const { return _pad; }
    QLineEdit* typed() const { return _typed; }
    QCheckBox* save_box() const { return _save; }
    void set_imported(const QString& path);

    void accept() override;

private:
    void _update_type_preview();

    QTabWidget* _tabs = nullptr;
    SignatureCanvas* _pad = nullptr;
    QLineEdit* _typed = nullptr;
    QComboBox* _fonts = nullptr;
    QLabel* _type_preview = nullptr;
    QLabel* _import_preview = nullptr;
    QCheckBox* _save = nullptr;
    QString _imported;
    QString _result_path;
};

}  // namespace folvio
