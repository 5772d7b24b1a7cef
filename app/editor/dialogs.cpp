/*
 * Builds the editor's modal dialogs: replacing a detected text, inserting text with a size and
 * color, entering a note, and a signature dialog with three tabs (draw on a pad, type in a
 * handwriting font, import an image). The helpers in the anonymous namespace give them a
 * Cancel-and-primary button row, themed hint labels and the black round-capped stroke painting
 * that SignatureCanvas uses both on screen and when exporting. On accept, the signature dialog
 * writes the chosen signature as a PNG into a temporary file and passes it to save_signature when
 * the reuse box is checked. Only then does it keep the file, record its path and close; any
 * failure leaves the dialog open.
 */
#include "app/editor/dialogs.h"

#include "app/prompts.h"
#include "app/viewer/password_dialog.h"
#include "core/error.h"
#include "core/settings/config.h"
#include "core/settings/i18n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace folvio {

namespace {

// Shared by the drawing pad and both preview labels, so the three signature surfaces look alike.
const char* PAD_STYLE = "background: white; border: 1px solid #ccc; border-radius: 4px;";

// Cancel and the primary button, right-aligned after a stretch.
QHBoxLayout* buttons(QDialog* dialog, const QString& primary_key, int height = 0)
{
    // Sets a fixed height on both buttons only when height is positive; 0 keeps the style's
    // default.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    auto* cancel = new QPushButton(t(QStringLiteral("btn.cancel")));
    auto* ok = new QPushButton(t(primary_key));
    ok->setObjectName(QStringLiteral("btn_primary"));
    // The primary button is the default, so Enter in a single-line field accepts the dialog.
    ok->setDefault(true);
    if (height > 0) {
        cancel->setFixedHeight(height);
        ok->setFixedHeight(height);
    }
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // accept is virtual, so connecting through the member pointer runs an override such as
    // SignatureDialog::accept with its checks.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(ok);
    return row;
}

QLabel* hint(const QString& text, const ThemeColors& colors)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Text in the theme's secondary color at 11 px, wrapped to the dialog's width.
    label->setStyleSheet(QStringLiteral("color:%1; font-size:11px;").arg(colors.secondary.name()));
    return label;
}

void stroke_paths(QPainter& p, const QList<QList<QPoint>>& strokes)
{
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (const QList<QPoint>& stroke : strokes) {
        // A stroke of one point (a press and release without moving) draws nothing here, though
        // to_image still counts it in its crop box.
        if (stroke.size() < 2)
            continue;
        QPainterPath path(stroke.first());
        for (qsizetype i = 1; i < stroke.size(); ++i)
            path.lineTo(stroke[i]);
        p.drawPath(path);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------

TextEditDialog::TextEditDialog(const QString& old_text, double size, QWidget* parent) : QDialog(parent)
{
    // Colors come from the parent's theme, so the old-text box matches the window it opens over.
    const ThemeColors colors = _theme_colors(parent);
    setModal(true);
    setWindowTitle(t(QStringLiteral("dialog.edit_text_title")));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    // The detected size is shown with one decimal: 11.96 becomes "12.0".
    auto* detected = new QLabel(t(QStringLiteral("dialog.edit_text_detected"), {{QStringLiteral("size"), QString::number(size, 'f', 1)}}));
    detected->setStyleSheet(QStringLiteral("color:%1; font-size:10pt;").arg(colors.secondary.name()));
    layout->addWidget(detected);
    // An empty old text shows a placeholder message rather than an empty box; the editor below
    // still starts empty in that case.
    auto* old_label = new QLabel(old_text.isEmpty() ? t(QStringLiteral("dialog.edit_text_notext")) : old_text);
    old_label->setWordWrap(true);
    old_label->setStyleSheet(
        QStringLiteral("color:%1; font-size:9pt; padding:6px 8px; background:%2; border:1px solid %3; border-radius:4px;")
            .arg(colors.secondary.name(), colors.background.name(), colors.border.name()));
    layout->addWidget(old_label);
    auto* new_label = new QLabel(t(QStringLiteral("dialog.edit_text_new")));
    new_label->setStyleSheet(QStringLiteral("color:%1; font-size:10pt;").arg(colors.primary.name()));
    layout->addWidget(new_label);
    // The editor starts with the old text, so the user edits it rather than retyping it.
    _editor = new QPlainTextEdit(old_text);
    _editor->setMinimumHeight(80);
    layout->addWidget(_editor);
    layout->addLayout(buttons(this, QStringLiteral("btn.apply"), 34));
}

QString TextEditDialog::new_text() const
{
    return _editor->toPlainText();
}

TextDialog::TextDialog(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(t(QStringLiteral("dialog.insert_title")));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    _text = new QLineEdit;
    _text->setPlaceholderText(t(QStringLiteral("dialog.insert_hint")));
    layout->addWidget(_text);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(t(QStringLiteral("dialog.insert_size"))));
    _size = new QSpinBox;
    // The size can be chosen from 4 to 144, starting at 12.
    _size->setRange(4, 144);
    _size->setValue(12);
    row->addWidget(_size);
    row->addSpacing(12);
    row->addWidget(new QLabel(t(QStringLiteral("dialog.insert_color"))));
    // The color starts as black.
    _color = new ColorPickerButton({0, 0, 0});
    row->addWidget(_color);
    row->addStretch();
    layout->addLayout(row);
    layout->addLayout(buttons(this, QStringLiteral("btn.ok")));
}

ColorTuple TextDialog::color_tuple() const
{
    return _color->color_tuple();
}

NoteDialog::NoteDialog(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(t(QStringLiteral("dialog.note_title")));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(t(QStringLiteral("dialog.note_label"))));
    _text = new QPlainTextEdit;
    _text->setPlaceholderText(t(QStringLiteral("dialog.note_hint")));
    _text->setMinimumHeight(90);
    layout->addWidget(_text);
    layout->addLayout(buttons(this, QStringLiteral("btn.ok")));
}

// ---------------------------------------------------------------------------------------
// Signature pad

SignatureCanvas::SignatureCanvas(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(400, 150);
    setStyleSheet(QString::fromLatin1(PAD_STYLE));
    setCursor(Qt::CrossCursor);
    // Without this attribute a plain QWidget does not paint its style sheet's background and
    // border.
    setAttribute(Qt::WA_StyledBackground);
}

void SignatureCanvas::clear()
{
    _strokes.clear();
    _current.clear();
    _drawing = false;
    update();
}

void SignatureCanvas::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a stroke; the press point is its first point.
    if (event->button() != Qt::LeftButton)
        return;
    _drawing = true;
    _current = {event->position().toPoint()};
}

void SignatureCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // Moves outside a stroke are ignored; points are kept in widget pixels and may lie outside the
    // widget when the drag leaves it.
    if (!_drawing)
        return;
    _current.append(event->position().toPoint());
    update();
}

void SignatureCanvas::mouseReleaseEvent(QMouseEvent*)
{
    // A release of any button ends the stroke; a stroke that has points is kept, even a single
    // one.
    if (_drawing && !_current.isEmpty())
        _strokes.append(_current);
    _current.clear();
    _drawing = false;
    update();
}

void SignatureCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // White is painted under the strokes on screen, while the exported image stays transparent.
    p.fillRect(rect(), Qt::white);
    QList<QList<QPoint>> all = _strokes;
    // The stroke in progress is drawn only once it has two points.
    if (_current.size() >= 2)
        all.append(_current);
    stroke_paths(p, all);
}

std::optional<QImage> SignatureCanvas::to_image() const
{
    // An empty pad yields no image, which makes the Draw tab's accept fail.
    if (_strokes.isEmpty())
        return std::nullopt;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const QList<QPoint>& stroke : _strokes)
        for (const QPoint& q : stroke) {
            x0 = std::min(x0, q.x());
            y0 = std::min(y0, q.y());
            x1 = std::max(x1, q.x());
            y1 = std::max(y1, q.y());
        }
    // The stroke bounds are padded by 6 px and clamped to the widget. For points with x from 10 to
    // 110 on a 400 px pad, x0 is 4 and x1 is 116, so w is 112 and the image is 224 px wide.
    x0 = std::max(0, x0 - 6);
    y0 = std::max(0, y0 - 6);
    x1 = std::min(width(), x1 + 6);
    y1 = std::min(height(), y1 + 6);
    // At least 1 px each way, so the image is never empty.
    const int w = std::max(1, x1 - x0), h = std::max(1, y1 - y0);
    QImage image(2 * w, 2 * h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by 2 and then translating maps the crop box's corner to the origin at twice the
    // pad's resolution.
    p.scale(2, 2);
    p.translate(-x0, -y0);
    stroke_paths(p, _strokes);
    return image;
}

// ---------------------------------------------------------------------------------------
// Signature dialog

QStringList SignatureDialog::signature_fonts()
{
    // Keeps the listed handwriting-like families that are installed, in the listed order.
    const QStringList installed = QFontDatabase::families();
    QStringList fonts;
    for (const char* name : {"Segoe Script", "Brush Script MT", "Freestyle Script", "Comic Sans MS", "Lucida Handwriting"})
        if (installed.contains(QLatin1String(name)))
            fonts << QLatin1String(name);
    if (fonts.isEmpty())
        fonts << (installed.isEmpty() ? QStringLiteral("Sans Serif") : installed.first());
    return fonts;
}

SignatureDialog::SignatureDialog(QWidget* parent) : QDialog(parent)
{
    const ThemeColors colors = _theme_colors(parent);
    setModal(true);
    setWindowTitle(t(QStringLiteral("edit.mode.signature")));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    // The tab order matters: accept reads index 0 as Draw, 1 as Type and 2 as Import.
    _tabs = new QTabWidget;

    auto* draw = new QWidget;
    auto* draw_layout = new QVBoxLayout(draw);
    draw_layout->setContentsMargins(0, 8, 0, 0);
    draw_layout->addWidget(hint(t(QStringLiteral("edit.signature.draw_hint")), colors));
    _pad = new SignatureCanvas;
    draw_layout->addWidget(_pad);
    auto* clear = new QPushButton(t(QStringLiteral("edit.signature.clear_canvas")));
    connect(clear, &QPushButton::clicked, _pad, &SignatureCanvas::clear);
    draw_layout->addWidget(clear);
    _tabs->addTab(draw, t(QStringLiteral("edit.signature.draw")));

    auto* type = new QWidget;
    auto* type_layout = new QVBoxLayout(type);
    type_layout->setContentsMargins(0, 8, 0, 0);
    type_layout->setSpacing(8);
    type_layout->addWidget(hint(t(QStringLiteral("edit.signature.type_hint")), colors));
    _typed = new QLineEdit;
    _typed->setPlaceholderText(t(QStringLiteral("edit.signature.type_hint")));
    type_layout->addWidget(_typed);
    auto* font_row = new QHBoxLayout;
    font_row->addWidget(new QLabel(t(QStringLiteral("edit.signature.font"))));
    _fonts = new QComboBox;
    _fonts->addItems(signature_fonts());
    font_row->addWidget(_fonts, 1);
    type_layout->addLayout(font_row);
    _type_preview = new QLabel;
    _type_preview->setMinimumHeight(60);
    _type_preview->setAlignment(Qt::AlignCenter);
    _type_preview->setStyleSheet(QString::fromLatin1(PAD_STYLE));
    type_layout->addWidget(_type_preview);
    type_layout->addStretch();
    connect(_typed, &QLineEdit::textChanged, this, &SignatureDialog::_update_type_preview);
    connect(_fonts, &QComboBox::currentTextChanged, this, &SignatureDialog::_update_type_preview);
    _tabs->addTab(type, t(QStringLiteral("edit.signature.type")));

    auto* import = new QWidget;
    auto* import_layout = new QVBoxLayout(import);
    import_layout->setContentsMargins(0, 8, 0, 0);
    import_layout->setSpacing(8);
    auto* pick = new QPushButton(t(QStringLiteral("edit.signature.import")));
    import_layout->addWidget(pick);
    _import_preview = new QLabel(t(QStringLiteral("edit.signature.none")));
    _import_preview->setMinimumHeight(60);
    _import_preview->setAlignment(Qt::AlignCenter);
    _import_preview->setStyleSheet(QString::fromLatin1(PAD_STYLE));
    import_layout->addWidget(_import_preview);
    import_layout->addStretch();
    connect(pick, &QPushButton::clicked, this, [this] {
        // The file picker starts in the current directory; a cancelled pick or a path that no
        // longer exists changes nothing.
        const QString path = prompts::open_file(this, t(QStringLiteral("edit.signature.import")), QDir::currentPath(),
                                                QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.webp)"));
        if (!path.isEmpty() && QFileInfo::exists(path))
            set_imported(path);
    });
    _tabs->addTab(import, t(QStringLiteral("edit.signature.import")));

    layout->addWidget(_tabs);
    _save = new QCheckBox(t(QStringLiteral("edit.signature.save_reuse")));
    // Saving for reuse starts checked.
    _save->setChecked(true);
    layout->addWidget(_save);
    layout->addLayout(buttons(this, QStringLiteral("btn.ok"), 34));
}

void SignatureDialog::set_imported(const QString& path)
{
    // The path is kept even when it does not load as an image; accept checks only that the file
    // exists.
    _imported = path;
    const QPixmap pixmap(path);
    if (pixmap.isNull())
        _import_preview->clear();
    else
        _import_preview->setPixmap(pixmap.scaled(std::max(1, _import_preview->width()), 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void SignatureDialog::_update_type_preview()
{
    const QString text = _typed->text().trimmed();
    if (text.isEmpty()) {
        _type_preview->clear();
        return;
    }
    // The preview renders at 28 pt on a white 400×80 image. accept draws the real signature
    // separately at 48 pt on a transparent background.
    QImage image(400, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(_fonts->currentText());
    font.setPointSize(28);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    p.end();
    _type_preview->setPixmap(
        QPixmap::fromImage(image).scaled(std::max(1, _type_preview->width()), 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void SignatureDialog::accept()
{
    // The temporary file reserves a unique name. Auto-removal deletes it on every early return,
    // and those returns skip QDialog::accept, so the dialog stays open.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/folvio_signature_XXXXXX.png"));
    file.setAutoRemove(true);
    if (!file.open())
        return;
    const QString path = file.fileName();
    // Closed so that QImage::save and QFile::copy can write to the path themselves.
    file.close();
    const int tab = _tabs->currentIndex();
    if (tab == 0) {
        const std::optional<QImage> image = _pad->to_image();
        if (!image || !image->save(path, "PNG"))
            return;
    } else if (tab == 1) {
        const QString text = _typed->text().trimmed();
        if (text.isEmpty())
            return;
        QFont font(_fonts->currentText());
        font.setPointSize(48);
        // The bounding rectangle is relative to the baseline, so its y is negative above it.
        const QRect box = QFontMetrics(font).boundingRect(text);
        QImage image(box.width() + 20, box.height() + 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        p.setPen(Qt::black);
        // Drawing at the baseline point (10 − x, 10 − y) puts the text's box 10 px in from the
        // corner. With box.y = −40 and a height of 52, the baseline sits at 50 in a 72 px tall
        // image.
        p.drawText(QPoint(10 - box.x(), 10 - box.y()), text);
        p.end();
        if (!image.save(path, "PNG"))
            return;
    } else {
        if (_imported.isEmpty() || !QFileInfo::exists(_imported))
            return;
        // The reserved file is deleted first because QFile::copy does not overwrite an existing
        // file.
        QFile::remove(path);
        if (!QFile::copy(_imported, path))
            return;
    }
    if (_save->isChecked()) {
        try {
            // save_signature reports failure by throwing Error; the PNG is then removed and the
            // dialog stays open.
            save_signature(path);
        } catch (const Error&) {
            QFile::remove(path);
            return;
        }
    }
    // Only after every step has succeeded does the file outlive the QTemporaryFile object. Its
    // path is kept as the dialog's result.
    file.setAutoRemove(false);
    _result_path = path;
    QDialog::accept();
}

}  // namespace folvio
