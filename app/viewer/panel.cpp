#include "app/viewer/panel.h"

#include "app/utils.h"
#include "app/viewer/canvas.h"
#include "core/settings/i18n.h"

#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace folvio {

PdfViewerPanel::PdfViewerPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("viewer_panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _placeholder = new QLabel(t(QStringLiteral("viewer.drag_hint")), this);
    _placeholder->setObjectName(QStringLiteral("viewer_placeholder"));
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setWordWrap(true);
    layout->addWidget(_placeholder);
    _toc_tree = new QTreeWidget(this);
    _toc_tree->hide();
    _canvas = new SelectCanvas();
    _canvas_scroll = new QScrollArea(this);
    _canvas_scroll->setWidget(_canvas);
    _canvas_scroll->hide();
}

void PdfViewerPanel::load(const QString& path)
{
    if (QFileInfo(path).isFile())
        _current_path = path;
    emit loaded(path);
}

void PdfViewerPanel::reset_to_empty()
{
    _canvas->close_doc();
    _current_path.clear();
    _pdf_password.clear();
    _toc_tree->clear();
    _toc_tree->hide();
}

void PdfViewerPanel::update_theme(bool dark)
{
    Q_UNUSED(dark);
    update();
}

void PdfViewerPanel::paintEvent(QPaintEvent*)
{
    _paint_bg(this);
}

}  // namespace folvio
