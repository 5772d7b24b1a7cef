// Reading and filling form fields with qpdf.

#include "core/edit/edit.h"
#include "core/error.h"
#include "core/output.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <mupdf/fitz.h>

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cmath>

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

bool FormFieldInfo::fillable() const
{
    return !read_only && kind != FormFieldKind::PushButton && kind != FormFieldKind::Signature && !widgets.isEmpty();
}

QString FormFieldInfo::clicked_value(int widget, const QString& current) const
{
    if (widget < 0 || widget >= int(widgets.size()))
        return current;
    const QString& on = widgets[widget].on_state;
    const bool is_on = !on.isEmpty() && current == on;
    if (kind == FormFieldKind::CheckBox)
        return is_on ? QStringLiteral("Off") : on;
    if (kind == FormFieldKind::RadioGroup)
        return is_on ? (toggles_off ? QStringLiteral("Off") : current) : on;
    return current;
}

namespace {

// From a page's own space (PDF user space) to the space pages are shown in: points from the
// top-left corner of the visible area (media box within the crop box), y downward, the
// page's rotation applied. The same arithmetic as MuPDF's page transform, so that rectangles
// land where MuPDF draws them.
QTransform page_space(QPDFPageObjectHelper& page, int& rotation)
{
    auto box_of = [](QPDFObjectHandle box) {
        if (!box.isRectangle())
            return QRectF();
        const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
        return QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized();
    };
    QRectF media = box_of(page.getAttribute("/MediaBox", false));
    if (media.isEmpty())
        media = QRectF(0, 0, 612, 792);
    const QRectF crop = box_of(page.getAttribute("/CropBox", false));
    if (!crop.isEmpty())
        media = media.intersected(crop);
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    int r = rotate.isNumber() ? int(rotate.getNumericValue()) : 0;
    r %= 360;
    if (r < 0)
        r += 360;
    r = 90 * ((r + 45) / 90);
    if (r >= 360)
        r = 0;
    rotation = r;
    double unit = 1;
    QPDFObjectHandle user_unit = page.getObjectHandle().getKey("/UserUnit");
    if (user_unit.isNumber() && user_unit.getNumericValue() > 0)
        unit = user_unit.getNumericValue();
    // Turned by −rotation (counter-clockwise in y-up space), then y flipped and scaled.
    const double rad = -r * M_PI / 180.0;
    const double c = std::round(std::cos(rad)), s = std::round(std::sin(rad));
    QTransform ctm = QTransform(c, s, -s, c, 0, 0) * QTransform::fromScale(unit, -unit);
    const QRectF shown = ctm.mapRect(media);
    return ctm * QTransform::fromTranslate(-shown.left(), -shown.top());
}

// The size a default appearance string ("/Helv 12 Tf 0 g") asks for; 0 for automatic.
double da_font_size(const std::string& da)
{
    static const QRegularExpression tf(QStringLiteral("([-+\\d.]+)\\s+Tf"));
    const QRegularExpressionMatch m = tf.match(from_utf8(da));
    return m.hasMatch() ? std::max(0.0, m.captured(1).toDouble()) : 0.0;
}

// The state a check box or radio widget shows when on: its normal appearance other than Off.
QString widget_on_state(QPDFObjectHandle widget)
{
    QPDFObjectHandle normal = widget.getKey("/AP").getKey("/N");
    if (normal.isDictionary())
        for (const std::string& key : normal.getKeys())
            if (key != "/Off")
                return from_utf8(key.substr(1));
    return {};
}

// How far a widget turns its text clockwise on its page, as shown: its /MK /R (degrees
// counter-clockwise), else the rotation of its appearance's matrix; 0, 90, 180 or 270.
int widget_turn(QPDFObjectHandle widget)
{
    double ccw = 0;
    QPDFObjectHandle r = widget.getKey("/MK").getKey("/R");
    QPDFObjectHandle normal = widget.getKey("/AP").getKey("/N");
    QPDFObjectHandle matrix = normal.isStream() ? normal.getDict().getKey("/Matrix") : QPDFObjectHandle::newNull();
    if (r.isNumber())
        ccw = r.getNumericValue();
    else if (matrix.isArray() && matrix.getArrayNItems() == 6 && matrix.getArrayItem(0).isNumber() && matrix.getArrayItem(1).isNumber())
        ccw = std::atan2(matrix.getArrayItem(1).getNumericValue(), matrix.getArrayItem(0).getNumericValue()) * 180 / M_PI;
    const int turn = int(std::lround(-ccw / 90.0)) * 90 % 360;
    return turn < 0 ? turn + 360 : turn;
}

void describe(FormFieldInfo& out, QPDFFormFieldObjectHelper& field)
{
    const int flags = field.getFlags();
    out.read_only = flags & 1;
    if (field.isCheckbox()) {
        out.kind = FormFieldKind::CheckBox;
    } else if (field.isRadioButton()) {
        out.kind = FormFieldKind::RadioGroup;
        out.toggles_off = !(flags & (1 << 14));
    } else if (field.isPushbutton()) {
        out.kind = FormFieldKind::PushButton;
    } else if (field.getInheritableFieldValueAsName("/FT") == "/Sig") {
        out.kind = FormFieldKind::Signature;
    } else if (field.isChoice()) {
        out.kind = FormFieldKind::Choice;
        out.combo = flags & (1 << 17);
        out.editable = out.combo && (flags & (1 << 18));
        QPDFObjectHandle opt = field.getInheritableFieldValue("/Opt");
        if (opt.isArray())
            for (QPDFObjectHandle item : opt.aitems()) {
                QPDFObjectHandle value = item, shown = item;
                if (item.isArray() && item.getArrayNItems() > 1) {
                    value = item.getArrayItem(0);
                    shown = item.getArrayItem(1);
                }
                if (value.isString()) {
                    out.options << from_utf8(value.getUTF8Value());
                    out.option_labels << (shown.isString() ? from_utf8(shown.getUTF8Value()) : out.options.last());
                }
            }
        out.font_size = da_font_size(field.getDefaultAppearance());
    } else {
        out.kind = FormFieldKind::Text;
        out.multiline = flags & (1 << 12);
        QPDFObjectHandle max = field.getInheritableFieldValue("/MaxLen");
        out.max_length = max.isInteger() ? std::max(0, max.getIntValueAsInt()) : 0;
        out.font_size = da_font_size(field.getDefaultAppearance());
    }
}

}  // namespace

QList<FormFieldInfo> read_form_fields(const QString& input, const QString& password)
{
    const WorkingOn working_on(input);
    qpdf::Document doc = qpdf::Document::open(input, password);
    return qpdf::guard([&] {
        QList<FormFieldInfo> out;
        QPDFAcroFormDocumentHelper form(doc.qpdf());
        QHash<QString, int> index;
        for (QPDFFormFieldObjectHelper& listed : form.getFormFields()) {
            QPDFFormFieldObjectHelper field = resolve(listed);
            const QString name = from_utf8(field.getFullyQualifiedName());
            if (index.contains(name))
                continue;
            index.insert(name, int(out.size()));
            FormFieldInfo f;
            f.name = name;
            f.value = value_text(field.getValue());
            describe(f, field);
            out << f;
        }
        // Each page's widgets, in the order of its annotations, go to their fields.
        int page_index = 0;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(doc.qpdf()).getAllPages()) {
            int rotation = 0;
            const QTransform to_shown = page_space(page, rotation);
            for (QPDFAnnotationObjectHelper& annot : form.getWidgetAnnotationsForPage(page)) {
                QPDFFormFieldObjectHelper field = form.getFieldForAnnotation(annot);
                if (field.isNull())
                    continue;
                const auto it = index.constFind(from_utf8(resolve(field).getFullyQualifiedName()));
                if (it == index.constEnd())
                    continue;
                // A hidden widget (Hidden or NoView) is not on the page as the user sees it.
                QPDFObjectHandle rect = annot.getObjectHandle().getKey("/Rect");
                if (!rect.isRectangle() || (annot.getFlags() & (an_hidden | an_no_view)))
                    continue;
                const QPDFObjectHandle::Rectangle r = rect.getArrayAsRectangle();
                FormWidget w;
                w.page = page_index;
                w.rect = to_shown.mapRect(QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized());
                w.rotation = (rotation + widget_turn(annot.getObjectHandle())) % 360;
                w.on_state = widget_on_state(annot.getObjectHandle());
                out[*it].widgets << w;
            }
            ++page_index;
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
    doc.write(out, options);
    out.commit();
}

}  // namespace folvio
