// Pending edits from the JSON of folvio-cli edit.

#include "core/edit/edit.h"
#include "core/error.h"
#include "core/settings/i18n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace folvio {

namespace {

// Parses the JSON list that describes pending edits into PendingEdit values, checking every field
// and throwing Error with a translated message at the first fault. edits_from_json parses the
// document and hands each object to record. record checks the type and page, then reads the fields
// that type needs through the small readers (required, number, numbers, rect, point, color, text).
// A failure inside a record is thrown again with the record's 1-based position, keeping the
// original detail, so only a fully valid list is returned.
const QSet<QString> TYPES = {"redact", "highlight", "text", "image", "signature", "note", "draw", "text_edit"};

// Only JSON numbers pass; a numeric string such as "3" is rejected, and so is a non-finite value.
// The key named in the error is what.
double number(const QJsonValue& v, const char* what)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        throw Error(t(QStringLiteral("edit_json.number"), {{QStringLiteral("key"), QLatin1String(what)}}));
    return v.toDouble();
}

// An absent key and an explicit null both count as missing. Any other type is returned unchecked,
// for the caller to test.
QJsonValue required(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        throw Error(t(QStringLiteral("edit_json.missing"), {{QStringLiteral("key"), QLatin1String(key)}}));
    return v;
}

// The value must be an array of exactly count items, each passing number. Errors for the array and
// for its items all name what.
QList<double> numbers(const QJsonValue& v, int count, const char* what)
{
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() != count)
        throw Error(
            t(QStringLiteral("edit_json.numbers"), {{QStringLiteral("key"), QLatin1String(what)}, {QStringLiteral("count"), count}}));
    QList<double> out;
    for (const QJsonValue& item : a)
        out << number(item, what);
    return out;
}

// The four numbers are two corners, normalized, so [10,20,0,0] becomes x 0, y 0, width 10, height
// 20. A degenerate box such as [5,5,5,9] (zero width) is rejected.
QRectF rect(const QJsonObject& o, const char* key)
{
    const QList<double> n = numbers(required(o, key), 4, key);
    const QRectF r = QRectF(QPointF(n[0], n[1]), QPointF(n[2], n[3])).normalized();
    if (r.width() <= 0 || r.height() <= 0)
        throw Error(t(QStringLiteral("edit_json.empty_rect"), {{QStringLiteral("key"), QLatin1String(key)}}));
    return r;
}

// Takes an [x,y] pair. Callers pass either a required value or one element of an array.
QPointF point(const QJsonValue& v, const char* key)
{
    const QList<double> n = numbers(v, 2, key);
    return {n[0], n[1]};
}

// An absent or null color gives fallback. Otherwise three components, each from 0 to 1 inclusive:
// [1,0.5,0] passes and [255,0,0] throws.
QColor color(const QJsonObject& o, const char* key, const QColor& fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    const QList<double> c = numbers(v, 3, key);
    for (const double x : c)
        if (x < 0 || x > 1)
            throw Error(t(QStringLiteral("edit_json.color"), {{QStringLiteral("key"), QLatin1String(key)}}));
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
}

// The value is required and must be a string; an empty string is accepted.
QString text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = required(o, key);
    if (!v.isString())
        throw Error(t(QStringLiteral("edit_json.text"), {{QStringLiteral("key"), QLatin1String(key)}}));
    return v.toString();
}

// Only the fields of the record's type are read; the others keep PendingEdit's defaults. The type
// is checked first, so the branches below see only known types.
PendingEdit record(const QJsonObject& o)
{
    PendingEdit e;
    e.type = text(o, "type");
    if (!TYPES.contains(e.type))
        throw Error(t(QStringLiteral("edit_json.type"), {{QStringLiteral("type"), e.type}}));
    // Pages are 1-based and whole in the JSON and 0-based in PendingEdit: page 3 (or 3.0) becomes
    // 2, while 0 or 2.5 throws.
    const double page = number(required(o, "page"), "page");
    if (page < 1 || page != std::floor(page))
        throw Error(t(QStringLiteral("edit_json.page")));
    e.page = int(page) - 1;
    // Optional; false when absent or not a boolean.
    e._existing = o.value(QLatin1String("_existing")).toBool(false);
    if (e.type == QLatin1String("redact")) {
        e.rect = rect(o, "rect");
        e.fill = color(o, "fill", Qt::black);
    } else if (e.type == QLatin1String("highlight")) {
        e.rect = rect(o, "rect");
        e.color = color(o, "color", Qt::yellow);
    } else if (e.type == QLatin1String("text")) {
        e.point = point(required(o, "point"), "point");
        e.text = text(o, "text");
        e.size = number(required(o, "size"), "size");
        // Font size range is inclusive: 4 and 144 pass, 3.9 throws.
        if (e.size < 4 || e.size > 144)
            throw Error(t(QStringLiteral("edit_json.size")));
        e.color = color(o, "color", Qt::black);
    } else if (e.type == QLatin1String("image") || e.type == QLatin1String("signature")) {
        e.rect = rect(o, "rect");
        e.path = text(o, "path");
    } else if (e.type == QLatin1String("note")) {
        e.point = point(required(o, "point"), "point");
        e.text = text(o, "text");
    } else if (e.type == QLatin1String("draw")) {
        // Each element must be an [x,y] pair; errors name "points".
        for (const QJsonValue& p : required(o, "points").toArray())
            e.points << point(p, "points");
        e.color = color(o, "color", Qt::red);
        const QJsonValue w = o.value(QLatin1String("width"));
        // Width defaults to 2 only when absent; an explicit null reaches number and throws. int()
        // truncates, so 12.9 passes as 12 and 0.5 becomes 0 and throws.
        e.width = w.isUndefined() ? 2 : int(number(w, "width"));
        if (e.width < 1 || e.width > 12)
            throw Error(t(QStringLiteral("edit_json.width")));
    } else {  // text_edit
        e.bbox = rect(o, "bbox");
        // Optional; empty when absent or not a string.
        e.old_text = o.value(QLatin1String("old_text")).toString();
        e.new_text = text(o, "new_text");
        // size is required here but has no range check, unlike text.
        e.size = number(required(o, "size"), "size");
        const QJsonValue c = o.value(QLatin1String("color"));
        // The color may be a single number, passed to color_from_srgb, or an RGB triple read as
        // for the other types.
        e.color = c.isDouble() ? color_from_srgb(int(c.toDouble())) : color(o, "color", Qt::black);
    }
    return e;
}

}  // namespace

// An empty array gives an empty list. A parse error reports Qt's offset in the message and Qt's
// own text as detail.
QList<PendingEdit> edits_from_json(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw Error(t(QStringLiteral("edit_json.invalid"), {{QStringLiteral("offset"), error.offset}}), error.errorString());
    if (!doc.isArray())
        throw Error(t(QStringLiteral("edit_json.not_list")));
    QList<PendingEdit> edits;
    const QJsonArray list = doc.array();
    for (int i = 0; i < list.size(); ++i) {
        // Checked outside the try, so this error is not wrapped a second time with the record
        // number.
        if (!list[i].isObject())
            throw Error(t(QStringLiteral("edit_json.not_record"), {{QStringLiteral("number"), i + 1}}));
        try {
            edits << record(list[i].toObject());
        } catch (const Error& e) {
            throw Error(
                t(QStringLiteral("edit_json.in_edit"), {{QStringLiteral("number"), i + 1}, {QStringLiteral("reason"), e.message()}}),
                e.detail());
        }
    }
    return edits;
}

}  // namespace folvio
