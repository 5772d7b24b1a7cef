/*
 * Builds the page shown for a tool with no page of its own. It has a header with the tool's icon,
 * name and description, and a body holding only the unavailable notice. Nothing on the page acts,
 * and the status callback is accepted but never used.
 */
#include "app/tools/placeholder.h"

#include "app/constants.h"
#include "app/utils.h"
#include "core/settings/i18n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace folvio {

PlaceholderPage::PlaceholderPage(const ToolEntry& tool, const StatusFn& status, QWidget* parent) : QWidget(parent)
{
    Q_UNUSED(status);
    setObjectName(QStringLiteral("content_area"));
    setMinimumWidth(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("tool_header"));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(24, 12, 24, 12);
    h->setSpacing(14);
    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("th_icon"));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    // Draws the icon at the widget's device pixel ratio so it stays sharp on scaled screens.
    icon->setPixmap(fa_pixmap(tool.icon, QColor(ACCENT), 20, devicePixelRatioF()));
    h->addWidget(icon);
    auto* texts = new QVBoxLayout();
    auto* title = new QLabel(t(tool.nav_key), header);
    title->setObjectName(QStringLiteral("th_title"));
    // The description comes from the key that tool_desc_key derives from the nav key.
    auto* desc = new QLabel(t(tool_desc_key(tool.nav_key)), header);
    desc->setObjectName(QStringLiteral("th_desc"));
    desc->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(desc);
    h->addLayout(texts, 1);
    layout->addWidget(header);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("scroll_inner"));
    auto* b = new QVBoxLayout(body);
    b->setContentsMargins(24, 20, 24, 20);
    auto* notice = new QLabel(t(QStringLiteral("tool.unavailable")), body);
    notice->setObjectName(QStringLiteral("info_lbl"));
    notice->setWordWrap(true);
    b->addWidget(notice);
    b->addStretch(1);
    layout->addWidget(body, 1);
}

void PlaceholderPage::paintEvent(QPaintEvent*)
{
    // The page's only painting is the background that _paint_bg draws.
    _paint_bg(this);
}

}  // namespace folvio
