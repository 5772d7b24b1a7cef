// After a redaction: where in a written file the removed words still are, and removing them
// from the document's metadata when the user asks for it.

#include "core/edit/edit_check.h"

#include "core/error.h"
#include "core/mupdf/document.h"
#include "core/qpdf/document.h"
#include "core/settings/i18n.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QSet>

#include <functional>

namespace folvio {

namespace {

// The words of the list that the text holds (case ignored).
QStringList found_in(const QString& text, const QStringList& words)
{
    QStringList out;
    for (const QString& w : words)
        if (text.contains(w, Qt::CaseInsensitive))
            out << w;
    return out;
}

// The words the bytes hold, read as Latin-1, UTF-8 and UTF-16 (big-endian, as PDF strings
// and XMP may be).
QStringList found_in_bytes(const QByteArray& data, const QStringList& words)
{
    QStringList out;
    for (const QString& w : words) {
        const QByteArray latin = w.toLatin1(), utf8 = w.toUtf8();
        QByteArray utf16;
        // UTF-16 is built by hand, high byte first for each code unit and with no byte-order mark,
        // so "Ab" is searched as 00 41 00 62.
        for (const QChar c : w) {
            utf16 += char(c.unicode() >> 8);
            utf16 += char(c.unicode() & 0xFF);
        }
        // The Latin-1 form is searched only when the word survives the round trip, since toLatin1
        // turns characters outside Latin-1 into '?'. Unlike found_in, these byte searches are
        // case-sensitive.
        if ((w == QString::fromLatin1(latin) && data.contains(latin)) || data.contains(utf8) || data.contains(utf16))
            out << w;
    }
    return out;
}

QString place_name(const QString& key)
{
    // The key is looked up under "edit.place.", so "xmp" gives the translation of
    // "edit.place.xmp".
    return t(QStringLiteral("edit.place.") + key);
}

// Walks every object reachable from the trailer once, with the part of the document it
// belongs to (the first way it is reached decides).
class Walker {
public:
    // Holds references to the word list and the result list, so both must outlive the walker.
    // seen_ persists across walk calls, so an object is searched at most once for the walker's
    // whole life.
    Walker(const QStringList& words, QList<std::pair<QString, QString>>& found) : words_(words), found_(found) {}

    void walk(QPDFObjectHandle object, const QString& place, int depth = 0)
    {
        // The depth cap stops runaway nesting of direct objects. Indirect objects are tracked by
        // object number only (generation ignored), so the first path that reaches an object
        // decides its place.
        if (depth > 200)
            return;
        if (object.isIndirect()) {
            const QPDFObjGen og = object.getObjGen();
            if (seen_.contains(og.getObj()))
                return;
            seen_.insert(og.getObj());
        }
        if (object.isString()) {
            // Strings are decoded through qpdf's UTF-8 conversion and matched with found_in,
            // ignoring case.
            for (const QString& w : found_in(QString::fromStdString(object.getUTF8Value()), words_))
                note(w, place);
        } else if (object.isArray()) {
            for (QPDFObjectHandle item : object.aitems())
                walk(item, place, depth + 1);
        } else if (object.isDictionary() || object.isStream()) {
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            // A stream's decoded data is searched first, then the keys of its dictionary are
            // walked like any dictionary's.
            if (object.isStream())
                check_stream(object, place);
            for (const std::string& key : dict.getKeys()) {
                if (key == "/Parent" || key == "/P" || key == "/Prev" || key == "/Up")
                    continue;  // back to where it came from: reached by its own way
                walk(dict.getKey(key), child_place(dict, key, place), depth + 1);
            }
        }
    }

private:
    // Some keys start a named place whatever the current one is. /Contents counts as page content
    // only in a dictionary typed /Page. /Resources becomes "content" only while still under
    // "other", so resources reached from an annotation stay "annotation".
    static QString child_place(QPDFObjectHandle dict, const std::string& key, const QString& place)
    {
        if (key == "/Info")
            return QStringLiteral("info");
        if (key == "/Outlines")
            return QStringLiteral("outline");
        if (key == "/StructTreeRoot")
            return QStringLiteral("structure");
        if (key == "/AcroForm")
            return QStringLiteral("form");
        if (key == "/Annots")
            return QStringLiteral("annotation");
        if (key == "/Metadata")
            return QStringLiteral("xmp");
        if (key == "/PTEX.InfoDict")
            return QStringLiteral("embedded_info");
        if (key == "/Contents" && dict.getKey("/Type").isNameAndEquals("/Page"))
            return QStringLiteral("content");
        if (key == "/Resources" && place == QLatin1String("other"))
            return QStringLiteral("content");
        return place;
    }

    void check_stream(QPDFObjectHandle stream, const QString& place)
    {
        // /Length1 and /Length2 mark embedded font files.
        QPDFObjectHandle dict = stream.getDict();
        // Pictures and font programs hold no text to search.
        if (dict.getKey("/Subtype").isNameAndEquals("/Image") || dict.hasKey("/Length1") || dict.hasKey("/Length2") ||
            dict.getKey("/Subtype").isNameAndEquals("/Type1C") || dict.getKey("/Subtype").isNameAndEquals("/CIDFontType0C") ||
            dict.getKey("/Subtype").isNameAndEquals("/OpenType"))
            return;
        try {
            // Generalized decoding undoes the non-lossy filters. A stream that still cannot be
            // read throws, and the stream is then passed over.
            const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
            const QByteArray bytes(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
            for (const QString& w : found_in_bytes(bytes, words_))
                note(w, place);
        } catch (const std::exception&) {
            // A stream that cannot be decoded: nothing readable in it.
        }
    }

    void note(const QString& word, const QString& place)
    {
        // Entries are unique as word–place pairs, so one word found in two places gives two
        // entries.
        const std::pair<QString, QString> entry{word, place};
        if (!found_.contains(entry))
            found_ << entry;
    }

    const QStringList& words_;
    QList<std::pair<QString, QString>>& found_;
    QSet<int> seen_;
};

bool holds_any(QPDFObjectHandle string, const QStringList& words)
{
    // Only string objects can match. Names, numbers and everything else never count.
    return string.isString() && !found_in(QString::fromStdString(string.getUTF8Value()), words).isEmpty();
}

// Unlinks the outline items whose title holds a word (with their children), and fixes the
// counts of those above.
int clean_outline(QPDFObjectHandle parent, const QStringList& words, int depth)
{
    int removed = 0;
    // The depth cap limits nesting. The seen set below stops a /Next chain that loops back on
    // itself.
    if (depth > 64)
        return 0;
    QPDFObjectHandle item = parent.getKey("/First");
    QSet<int> seen;
    while (item.isDictionary() && !seen.contains(item.getObjGen().getObj())) {
        seen.insert(item.getObjGen().getObj());
        // /Next is read before any unlinking, so the walk goes on past a removed item.
        QPDFObjectHandle next = item.getKey("/Next");
        if (holds_any(item.getKey("/Title"), words)) {
            // The removed item's neighbours are joined to each other. Where there is no neighbour,
            // the parent's /First or /Last moves or is dropped instead.
            QPDFObjectHandle prev = item.getKey("/Prev");
            if (prev.isDictionary())
                next.isDictionary() ? prev.replaceKey("/Next", next) : prev.removeKey("/Next");
            else
                next.isDictionary() ? parent.replaceKey("/First", next) : parent.removeKey("/First");
            if (next.isDictionary())
                prev.isDictionary() ? next.replaceKey("/Prev", prev) : next.removeKey("/Prev");
            else
                prev.isDictionary() ? parent.replaceKey("/Last", prev) : parent.removeKey("/Last");
            // A positive /Count on the removed item is its number of visible descendants. A closed
            // item (negative count) hides its children and adds nothing.
            const int open = item.getKey("/Count").isInteger() ? std::max(0, item.getKey("/Count").getIntValueAsInt()) : 0;
            if (parent.getKey("/Count").isInteger()) {
                const int count = parent.getKey("/Count").getIntValueAsInt();
                // An open parent loses the item and its visible descendants: Count 5, minus the
                // item, minus its open count of 2, gives 2. A closed parent with Count −3 becomes
                // −2. Both results are kept at or on the side of 0.
                const int fixed = count > 0 ? std::max(0, count - 1 - open) : std::min(0, count + 1);
                parent.replaceKey("/Count", QPDFObjectHandle::newInteger(fixed));
            }
            ++removed;
        } else {
            // A kept item is not removed itself, but its children are checked in turn.
            removed += clean_outline(item, words, depth + 1);
        }
        item = next;
    }
    // A parent left with no children drops its /Count. The outline root keeps its /Count.
    if (!parent.hasKey("/First") && parent.hasKey("/Count") && !parent.getKey("/Type").isNameAndEquals("/Outlines"))
        parent.removeKey("/Count");
    return removed;
}

// The seen set is shared over the whole tree, so a structure element reached twice is cleaned
// once. Descent follows only /K.
int clean_structure(QPDFObjectHandle node, const QStringList& words, QSet<int>& seen, int depth)
{
    if (depth > 200)
        return 0;
    if (node.isIndirect()) {
        if (seen.contains(node.getObjGen().getObj()))
            return 0;
        seen.insert(node.getObjGen().getObj());
    }
    int removed = 0;
    if (node.isArray()) {
        for (QPDFObjectHandle item : node.aitems())
            removed += clean_structure(item, words, seen, depth + 1);
    } else if (node.isDictionary()) {
        // Each of these keys is removed on its own and counted once. The rest of the element
        // stays.
        for (const char* key : {"/Alt", "/ActualText", "/E", "/T"})
            if (holds_any(node.getKey(key), words)) {
                node.removeKey(key);
                ++removed;
            }
        removed += clean_structure(node.getKey("/K"), words, seen, depth + 1);
    }
    return removed;
}

}  // namespace

int clean_metadata(QPDF& pdf, const QStringList& words)
{
    // With no words, the document is not touched at all. The changes are made on the in-memory
    // QPDF; writing it out is left to the caller.
    if (words.isEmpty())
        return 0;
    return qpdf::guard([&] {
        int removed = 0;
        // Whole entries of the information dictionary go, for example all of /Title when it holds
        // one word.
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        if (info.isDictionary())
            for (const std::string& key : info.getKeys())
                if (holds_any(info.getKey(key), words)) {
                    info.removeKey(key);
                    ++removed;
                }
        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle metadata = root.getKey("/Metadata");
        if (metadata.isStream()) {
            try {
                const std::shared_ptr<Buffer> data = metadata.getStreamData(qpdf_dl_generalized);
                if (!found_in_bytes(QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())), words)
                         .isEmpty()) {
                    // The XMP stream is unlinked from the catalog as a whole, not edited, and
                    // counts as one removal.
                    root.removeKey("/Metadata");
                    ++removed;
                }
            } catch (const std::exception&) {
            }
        }
        QPDFObjectHandle outlines = root.getKey("/Outlines");
        if (outlines.isDictionary())
            removed += clean_outline(outlines, words, 0);
        QSet<int> seen;
        QPDFObjectHandle structure = root.getKey("/StructTreeRoot");
        if (structure.isDictionary())
            removed += clean_structure(structure.getKey("/K"), words, seen, 0);
        return removed;
    });
}

QStringList words_remaining(const QString& path, const QString& password, const QStringList& words)
{
    QStringList out;
    if (words.isEmpty())
        return out;
    QList<std::pair<QString, QString>> found;
    {
        // The MuPDF document lives only inside this block, so it is gone before qpdf opens the
        // same file.
        mu::Document doc = mu::open_checked(path, password);
        const int pages = mu::page_count(doc);
        for (int i = 0; i < pages; ++i)
            for (const QString& w : found_in(mu::page_text(doc, i), words))
                found << std::pair<QString, QString>{w, t(QStringLiteral("edit.place.page_text"), {{QStringLiteral("page"), i + 1}})};
    }
    QList<std::pair<QString, QString>> places;
    const qpdf::Document doc = qpdf::Document::open(path, password);
    qpdf::guard([&] {
        Walker walker(words, places);
        // The walk starts at the trailer under "other". /Root, /Info and everything below them are
        // reached from there and renamed by child_place.
        walker.walk(doc.qpdf().getTrailer(), QStringLiteral("other"));
    });
    for (const auto& [word, place] : places)
        found << std::pair<QString, QString>{word, place_name(place)};
    for (const auto& [word, place] : found)
        out << t(QStringLiteral("edit.check_remains"), {{QStringLiteral("text"), word}, {QStringLiteral("place"), place}});
    // Identical lines are dropped, for example when two places map to the same translated name for
    // one word.
    out.removeDuplicates();
    return out;
}

}  // namespace folvio
