#include "app/viewer/panel.h"

#include "app/utils.h"
#include "core/settings/i18n.h"

#include <QFileInfo>
#include <QLabel>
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
}

void PdfViewerPanel::load(const QString& path)
{
    if (QFileInfo(path).isFile())
        _current_path = path;
    emit loaded(path);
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
