// Reading and filling form fields with qpdf.

#include "core/error.h"
#include "core/ops/edit.h"
#include "core/output.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <mupdf/fitz.h>

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace folvio {

namespace {

QString from_utf8(const std::string& s)
{
    return QString::fromStdString(s);
}

// A name object's text without its slash (PDF name escapes are already decoded by qpdf).
QString name_text(QPDFObjectHandle name)
{
    const std::string n = name.getName();
    return from_utf8(n.size() > 1 ? n.substr(1) : std::string());
}

QString value_text(QPDFObjectHandle v)
{
    if (v.isString())
        return from_utf8(v.getUTF8Value());
    if (v.isName())
        return name_text(v);
    if (v.isArray()) {
        QStringList parts;
        for (int i = 0; i < v.getArrayNItems(); ++i)
            parts << value_text(v.getArrayItem(i));
        return parts.join(QStringLiteral(", "));
    }
    if (v.isNumber())
        return QString::number(v.getNumericValue());
    return {};
}

// qpdf lists each widget of a field that has several (the buttons of a radio group, the
// widgets of a text field shown twice) as a field when the widgets carry no name of their
// own; the field is their named parent, which holds the value for all of them.
QPDFFormFieldObjectHelper resolve(QPDFFormFieldObjectHelper field)
{
    for (int depth = 0; depth < 32 && !field.getObjectHandle().hasKey("/T"); ++depth) {
        QPDFFormFieldObjectHelper parent = field.getParent();
        if (parent.isNull())
            break;
        field = parent;
    }
    return field;
}

// The field's widgets: the field itself when it carries an appearance, and its kids.
std::vector<QPDFObjectHandle> widgets(QPDFFormFieldObjectHelper& field)
{
    std::vector<QPDFObjectHandle> out;
    QPDFObjectHandle self = field.getObjectHandle();
    if (self.hasKey("/AP"))
        out.push_back(self);
    QPDFObjectHandle kids = self.getKey("/Kids");
    if (kids.isArray())
        for (QPDFObjectHandle kid : kids.aitems())
            if (kid.isDictionary() && kid.hasKey("/AP"))
                out.push_back(kid);
    return out;
}

// The appearance states of a button field's widgets other than Off: its export values.
QStringList on_states(QPDFFormFieldObjectHelper& field)
{
    QStringList states;
    for (QPDFObjectHandle& widget : widgets(field)) {
        QPDFObjectHandle normal = widget.getKey("/AP").getKey("/N");
        if (!normal.isDictionary())
            continue;
        for (const std::string& key : normal.getKeys())
            if (key != "/Off" && !states.contains(from_utf8(key.substr(1))))
                states << from_utf8(key.substr(1));
    }
    return states;
}

// Turns a check box or radio group to the state (its export value, or Off): /V on the
// field, and /AS on each widget, which shows the state when it has an appearance for it.
void set_button_state(QPDFFormFieldObjectHelper& field, const QString& state)
{
    const std::string name = (QByteArray("/") + state.toUtf8()).toStdString();
    field.setFieldAttribute("/V", QPDFObjectHandle::newName(name));
    for (QPDFObjectHandle& widget : widgets(field)) {
        const bool has = widget.getKey("/AP").getKey("/N").hasKey(name);
        widget.replaceKey("/AS", QPDFObjectHandle::newName(has ? name : "/Off"));
    }
}

// The export values a choice field offers (/Opt items are texts or [export, shown] pairs).
QStringList choices(QPDFFormFieldObjectHelper& field)
{
    QStringList out;
    QPDFObjectHandle opt = field.getInheritableFieldValue("/Opt");
    if (!opt.isArray())
        return out;
    for (int i = 0; i < opt.getArrayNItems(); ++i) {
        QPDFObjectHandle item = opt.getArrayItem(i);
        if (item.isArray() && item.getArrayNItems() > 0)
            item = item.getArrayItem(0);
        if (item.isString())
            out << from_utf8(item.getUTF8Value());
    }
    return out;
}

QString choice_list(const QStringList& values)
{
    return QLatin1Char('"') + values.join(QStringLiteral("\", \"")) + QLatin1Char('"');
}

// Sets one field; returns false when the value is what it holds already.
bool set_field(QPDFFormFieldObjectHelper& field, const QString& value)
{
    const QString current = value_text(field.getValue());
    const QString name = from_utf8(field.getFullyQualifiedName());
    if (field.isCheckbox()) {
        const QStringList on = on_states(field);
        const bool off = value.isEmpty() || value == QLatin1String("Off");
        if (!off && !on.contains(value))
            throw Error(
                t(QStringLiteral("form.checkbox_value"),
                  {{QStringLiteral("name"), name}, {QStringLiteral("choices"), choice_list(on)}, {QStringLiteral("value"), value}}));
        if ((off && (current.isEmpty() || current == QLatin1String("Off"))) || current == value)
            return false;
        set_button_state(field, off ? QStringLiteral("Off") : value);
        return true;
    }
    if (field.isRadioButton()) {
        const QStringList on = on_states(field);
        const bool off = value.isEmpty() || value == QLatin1String("Off");
        if (!off && !on.contains(value))
            throw Error(
                t(QStringLiteral("form.radio_value"),
                  {{QStringLiteral("name"), name}, {QStringLiteral("choices"), choice_list(on)}, {QStringLiteral("value"), value}}));
        if (current == (off ? QStringLiteral("Off") : value) || (off && current.isEmpty()))
            return false;
        set_button_state(field, off ? QStringLiteral("Off") : value);
        return true;
    }
    if (field.isPushbutton())
        throw Error(t(QStringLiteral("form.push_button"), {{QStringLiteral("name"), name}}));
    // A signature field holds a signature dictionary; a text there is no signature.
    if (field.getInheritableFieldValueAsName("/FT") == "/Sig")
        throw Error(t(QStringLiteral("edit.form_signature_field"), {{QStringLiteral("name"), name}}));
    if (value == current)
        return false;
    if (field.isChoice()) {
        const bool editable = field.getFlags() & (1 << 18);
        const QStringList options = choices(field);
        if (!editable && !options.contains(value) && !value.isEmpty())
            throw Error(
                t(QStringLiteral("form.choice_value"),
                  {{QStringLiteral("name"), name}, {QStringLiteral("choices"), choice_list(options)}, {QStringLiteral("value"), value}}));
    }
    // qpdf lays the new text out from the origin of the appearance box: a box that starts
    // elsewhere would show the text beside the field (or cut it off). The box is moved to the
    // origin; its content is made anew anyway.
    for (QPDFObjectHandle& widget : widgets(field)) {
        QPDFObjectHandle normal = widget.getKey("/AP").getKey("/N");
        if (!normal.isStream())
            continue;
        QPDFObjectHandle bbox = normal.getDict().getKey("/BBox");
        if (!bbox.isRectangle())
            continue;
        const QPDFObjectHandle::Rectangle box = bbox.getArrayAsRectangle();
        if (box.llx != 0 || box.lly != 0)
            normal.getDict().replaceKey(
                "/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, box.urx - box.llx, box.ury - box.lly)));
    }
    field.setV(value.toStdString(), true);
    return true;
}

// The characters of WinAnsi's codes 0x80 to 0x9F (0 where it has none); 0xA0 to 0xFF are
// Latin-1's.
constexpr char16_t WIN_ANSI_80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code of each character a simple font with an encoding dictionary shows: its base
// encoding (WinAnsi, else plain ASCII) with the /Differences applied.
QHash<char32_t, int> font_codes(QPDFObjectHandle encoding)
{
    QHash<char32_t, int> codes;
    for (int code = 32; code < 127; ++code)
        codes.insert(char32_t(code), code);
    if (encoding.getKey("/BaseEncoding").isNameAndEquals("/WinAnsiEncoding")) {
        for (int code = 0x80; code < 0xA0; ++code)
            if (WIN_ANSI_80[code - 0x80])
                codes.insert(WIN_ANSI_80[code - 0x80], code);
        for (int code = 0xA0; code < 0x100; ++code)
            codes.insert(char32_t(code), code);
    }
    QPDFObjectHandle differences = encoding.getKey("/Differences");
    if (differences.isArray()) {
        int code = 0;
        QHash<int, char32_t> by_code;
        for (auto it = codes.cbegin(); it != codes.cend(); ++it)
            by_code.insert(it.value(), it.key());
        for (QPDFObjectHandle item : differences.aitems()) {
            if (item.isInteger()) {
                code = item.getIntValueAsInt();
            } else if (item.isName()) {
                const int unicode = fz_unicode_from_glyph_name(item.getName().substr(1).c_str());
                if (code >= 0 && code < 256) {
                    if (by_code.contains(code))
                        codes.remove(by_code.value(code));
                    if (unicode > 0) {
                        codes.insert(char32_t(unicode), code);
                        by_code.insert(code, char32_t(unicode));
                    }
                }
                ++code;
            }
        }
    }
    return codes;
}

// qpdf writes a value's characters through the standard encodings only, and shows the rest
// as '?'. When the field's font has an encoding of its own (/Differences) that holds every
// character of the value, the shown text of each widget is written anew with the font's
// codes.
void encode_through_font(QPDFFormFieldObjectHelper& field, const QString& value)
{
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return;
    static const QRegularExpression font_name(QStringLiteral("/([^\\s/\\[\\]()<>]+)\\s+[-+\\d.]+\\s+Tf"));
    const QRegularExpressionMatch m = font_name.match(from_utf8(field.getDefaultAppearance()));
    if (!m.hasMatch())
        return;
    const std::string key = "/" + m.captured(1).toStdString();
    for (QPDFObjectHandle& widget : widgets(field)) {
        QPDFObjectHandle normal = widget.getKey("/AP").getKey("/N");
        if (!normal.isStream())
            continue;
        QPDFObjectHandle font = normal.getDict().getKey("/Resources").getKey("/Font").getKey(key);
        if (!font.isDictionary())
            font = field.getDefaultResources().getKey("/Font").getKey(key);
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        if (!encoding.isDictionary() || !encoding.getKey("/Differences").isArray())
            continue;
        const QHash<char32_t, int> codes = font_codes(encoding);
        QByteArray hex = "<";
        bool all = true;
        for (const char32_t c : value.toUcs4()) {
            const auto it = codes.constFind(c);
            if (it == codes.constEnd()) {
                all = false;
                break;
            }
            hex += QByteArray::number(it.value(), 16).rightJustified(2, '0');
        }
        if (!all)
            continue;
        hex += "> Tj";
        const std::shared_ptr<Buffer> data = normal.getStreamData(qpdf_dl_generalized);
        QByteArray content(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
        static const QRegularExpression shown(QStringLiteral("\\((?:\\\\.|[^\\\\()])*\\)\\s*Tj"));
        const QString text = QString::fromLatin1(content);
        QRegularExpressionMatchIterator it = shown.globalMatch(text);
        if (!it.hasNext())
            continue;
        const QRegularExpressionMatch first = it.next();
        if (it.hasNext())
            continue;  // a layout of several lines: left as qpdf made it
        content = text.left(first.capturedStart()).toLatin1() + hex + text.mid(first.capturedEnd()).toLatin1();
        normal.replaceStreamData(content.toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
}

}  // namespace

QList<FormValue> read_form_fields(const QString& input, const QString& password)
{
    const WorkingOn working_on(input);
    qpdf::Document doc = qpdf::Document::open(input, password);
    return qpdf::guard([&] {
        QList<FormValue> out;
        QPDFAcroFormDocumentHelper form(doc.qpdf());
        QHash<QString, bool> seen;
        for (QPDFFormFieldObjectHelper& listed : form.getFormFields()) {
            QPDFFormFieldObjectHelper field = resolve(listed);
            const QString name = from_utf8(field.getFullyQualifiedName());
            if (seen.contains(name))
                continue;
            seen.insert(name, true);
            out << FormValue{name, value_text(field.getValue())};
        }
        return out;
    });
}

void write_form_values(const QString& input, const QList<FormValue>& values, const QString& output, const QString& password,
                       bool replace_input)
{
    const WorkingOn working_on(input);
    OutputFile out(output, replace_input ? QStringList() : QStringList{input});
    qpdf::Document doc = qpdf::Document::open(input, password);
    qpdf::guard([&] {
        QPDFAcroFormDocumentHelper form(doc.qpdf());
        QHash<QString, QString> wanted;
        for (const FormValue& v : values)
            wanted.insert(v.name, v.value);
        QHash<QString, bool> found;
        std::vector<std::pair<QPDFFormFieldObjectHelper, QString>> texts;
        for (QPDFFormFieldObjectHelper& listed : form.getFormFields()) {
            QPDFFormFieldObjectHelper field = resolve(listed);
            const QString name = from_utf8(field.getFullyQualifiedName());
            const auto it = wanted.constFind(name);
            if (it == wanted.constEnd() || found.contains(name))
                continue;
            found.insert(name, true);
            if (set_field(field, it.value()) && (field.isText() || field.isChoice()))
                texts.emplace_back(field, it.value());
        }
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
            if (!found.contains(it.key()))
                throw Error(t(QStringLiteral("form.no_field"), {{QStringLiteral("name"), it.key()}}));
        if (form.hasAcroForm()) {
            if (form.getNeedAppearances())
                form.generateAppearancesIfNeeded();
            form.setNeedAppearances(false);
            for (auto& [field, value] : texts)
                encode_through_font(field, value);
        }
    });
    qpdf::WriteOptions options;
    options.preserve_encryption = true;
    doc.write(out.temp_path(), options);
    out.commit();
}

}  // namespace folvio
