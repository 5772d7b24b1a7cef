#include "core/about.h"

namespace folvio {

QString version_line(const QString& version)
{
    return QStringLiteral("Folvio ") + version;
}

QString version_text()
{
    return version_line(QStringLiteral(FOLVIO_VERSION)) +
           QStringLiteral("\nCopyright (C) 2025-2026 The Folvio developers\n"
                          "License AGPL-3.0-or-later: GNU Affero General Public License, version 3 or later\n"
                          "<https://www.gnu.org/licenses/agpl-3.0.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace folvio
