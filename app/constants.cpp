/*
 * Returns the release feed's repository, the home Desktop path, the folder file dialogs start in
 * (home when Desktop is missing), and the documentation site, which FOLVIO_DOCS_SITE overrides.
 */
#include "app/constants.h"

#include "core/update/release.h"

#include <QDir>
#include <QFileInfo>

namespace folvio {

QString GITHUB_REPO()
{
    return release_feed().repo;
}

QString DESKTOP()
{
    return QDir::home().filePath(QStringLiteral("Desktop"));
}

QString dialog_start_dir()
{
    const QString desktop = DESKTOP();
    return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

}  // namespace folvio

namespace folvio {
QString DOCS_SITE()
{
    const QString env = qEnvironmentVariable("FOLVIO_DOCS_SITE");
    return env.isEmpty() ? QStringLiteral("https://folvio.github.io") : env;
}
}  // namespace folvio
