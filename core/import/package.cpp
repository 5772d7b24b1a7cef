/*
 * Helpers shared by the ZIP-and-XML readers: they read a package's relationship parts with a
 * stream reader, turn malformed XML into an Error that names the part, and read attributes by
 * local name or namespace.
 */
#include "core/import/package.h"
#include "core/settings/i18n.h"

#include "core/error.h"

namespace folvio {

QHash<QString, QString> package_relationships(const ZipReader& zip, const QString& member)
{
    const int slash = int(member.lastIndexOf(QLatin1Char('/')));
    const QString folder = slash >= 0 ? member.left(slash + 1) : QString();
    // For "word/document.xml" the slash is at 4, giving "word/_rels/document.xml.rels"; a member
    // with no slash gives slash −1, an empty folder and "_rels/<member>.rels".
    const QString rels = folder + QStringLiteral("_rels/") + member.mid(slash + 1) + QStringLiteral(".rels");
    QHash<QString, QString> out;
    if (!zip.contains(rels))
        return out;
    QXmlStreamReader xml(zip.read(rels));
    while (!xml.atEnd()) {
        xml.readNext();
        // External targets name no member and are skipped; a repeated id keeps the last target
        // read.
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") &&
            attribute(xml, QLatin1String("TargetMode")) != QLatin1String("External"))
            out.insert(attribute(xml, QLatin1String("Id")), zip_resolve(member, attribute(xml, QLatin1String("Target"))));
    }
    // A parse error also ends the loop, so this check turns it into an Error instead of a silently
    // partial map.
    check_xml(xml, rels);
    return out;
}

QString package_main_part(const ZipReader& zip, const QString& type_suffix, const QString& fallback)
{
    if (!zip.contains(QStringLiteral("_rels/.rels")))
        return fallback;
    QXmlStreamReader xml(zip.read(QStringLiteral("_rels/.rels")));
    while (!xml.atEnd()) {
        xml.readNext();
        // The first match returns before the rest of the part is read, so check_xml runs only when
        // no relationship matched.
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") &&
            attribute(xml, QLatin1String("Type")).endsWith(type_suffix))
            return zip_resolve(QString(), attribute(xml, QLatin1String("Target")));
    }
    check_xml(xml, QStringLiteral("_rels/.rels"));
    return fallback;
}

void check_xml(const QXmlStreamReader& xml, const QString& member)
{
    if (xml.hasError())
        throw Error(t(QStringLiteral("tool.import.damaged_part")),
                    QStringLiteral("the part %1 is damaged (%2, line %3)").arg(member, xml.errorString()).arg(xml.lineNumber()));
}

QString attribute(const QXmlStreamReader& xml, QLatin1StringView local_name)
{
    for (const QXmlStreamAttribute& a : xml.attributes())
        if (a.name() == local_name)
            return a.value().toString();
    return QString();
}

QString relationship_id(const QXmlStreamReader& xml)
{
    for (const QXmlStreamAttribute& a : xml.attributes())
        if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
            return a.value().toString();
    return QString();
}

bool ooxml_on(const QString& value, bool present)
{
    if (!present)
        return false;
    // A flag given with no value, as an element with no val attribute, counts as on.
    if (value.isEmpty())
        return true;
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("on");
}

}  // namespace folvio
