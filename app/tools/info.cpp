#include "app/tools/info.h"

#include "core/error.h"
#include "core/ops/info.h"
#include "core/settings/i18n.h"

#include <QFont>
#include <QTextEdit>
#include <QVBoxLayout>

namespace folvio {

namespace {

const char* const DARK_STYLE = "QTextEdit { background:#0F172A; color:#94A3B8; border:none; border-radius:8px; padding:14px; }";
const char* const LIGHT_STYLE = "QTextEdit { background:#F8FAFB; color:#1E293B; border:none; border-radius:8px; padding:14px; }";

}  // namespace

InfoPage::InfoPage(StatusFn status, QWidget* parent)
    : BasePage(QStringLiteral("info-circle"), t(QStringLiteral("tool.info.name")), t(QStringLiteral("tool.info.desc")),
               t(QStringLiteral("tool.info.btn")), std::move(status), parent)
{
    _action_bar->hide();
    txt = new QTextEdit();
    txt->setObjectName(QStringLiteral("txt"));
    txt->setReadOnly(true);
    QFont font(QStringLiteral("Consolas"), 10);
    // Where Consolas is missing, the platform's fixed-pitch font keeps the columns aligned.
    font.setStyleHint(QFont::Monospace);
    txt->setFont(font);
    txt->setMinimumHeight(260);
    // A narrow tool area breaks long values (paths, producers) rather than hiding them
    // behind a sideways scroll bar; the report takes the whole height of the page.
    txt->setLineWrapMode(QTextEdit::WidgetWidth);
    txt->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    txt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt->setStyleSheet(QLatin1String(DARK_STYLE));
    _form->addWidget(txt, 1);
}

void InfoPage::auto_load(const QString& path)
{
    if (path.isEmpty())
        return;
    _path = path;
    _show();
}

void InfoPage::update_theme(bool dark)
{
    _dark_mode = dark;
    txt->setStyleSheet(QLatin1String(dark ? DARK_STYLE : LIGHT_STYLE));
}

void InfoPage::_show()
{
    try {
        const InfoReport report = info_report(read_document_info(_path));
        txt->setPlainText(report.text);
        _status(report.status);
    } catch (const Error& e) {
        txt->setPlainText(t(QStringLiteral("tool.info.error"), {{QStringLiteral("e"), e.message()}}));
    }
}

}  // namespace folvio
