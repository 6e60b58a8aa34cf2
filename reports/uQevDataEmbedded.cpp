/*
 * Converts lists to and from delimited text with double-quote grouping. On top of that, it packs a
 * privilege list into one text: privileges are joined by '~', and each privilege's name, caption
 * and default are joined by the not sign. It also streams TQevDataEmbedded's properties. MenuText,
 * MenuPath, MenuOrder and IDString are written twice, once through addText and once as plain
 * values. The privilege list and the standard privileges are read back from their text forms only
 * when the stored value is a string.
 */
#include "uQevDataEmbedded.h"

namespace qev::reports {

namespace {

const QChar kQuote(QLatin1Char('"'));
const QChar kNotSign(0x00AC); // between the fields of one privilege

// Covers codes 1 to 32, that is, space and the control characters but not NUL. DelimitedText
// checks NUL separately.
bool isBlank(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QString quoted(const QString& item) {
    QString r = item;
    r.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + r + kQuote;
}

} // namespace

// Example with ',': {"a b", "c"} gives "\"a b\",c". A single empty item becomes "\"\"" so it is
// not lost as empty text. An empty list gives empty text. An empty item among several stays bare:
// {"a", ""} gives "a,".
QString DelimitedText(const QStringList& items, QChar delimiter) {
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    for (const QString& item : items) {
        bool quote = false;
        for (QChar c : item)
            quote = quote || c == kQuote || c == delimiter || isBlank(c) || c.unicode() == 0;
        out << (quote ? quoted(item) : item);
    }
    return out.join(delimiter);
}

// Example with ',': "\"x\"\"y\", z" gives ["x\"y", "z"]. Blanks also end unquoted items, so "a b"
// gives ["a", "b"]. Two delimiters in a row produce an empty item. A quote that is never closed
// takes the rest of the text.
QStringList SplitDelimited(const QString& text, QChar delimiter) {
    QStringList items;
    qsizetype p = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (p < n && isBlank(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        QString item;
        if (text[p] == kQuote) {
            ++p;
            while (p < n) {
                if (text[p] == kQuote) {
                    if (p + 1 < n && text[p + 1] == kQuote) {
                        item += kQuote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && !isBlank(text[p]) && text[p] != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        skipBlanks();
        if (p < n && text[p] == delimiter) {
            // Only a delimiter at the very end of the text adds a final empty item, which mirrors
            // "a," in DelimitedText. Any other delimiter is followed by the next item.
            if (p + 1 == n)
                items << QString();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

// QStringList::value returns empty text for missing fields, so a missing third field leaves the
// default true.
std::optional<TPrivilegeDef> PrivilegeFromFields(const QStringList& fields) {
    TPrivilegeDef p;
    p.name = fields.value(0);
    p.caption = fields.value(1);
    p.defaultValue = fields.value(2).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
    if (p.name.isEmpty() || p.caption.isEmpty())
        return std::nullopt;
    return p;
}

// For example, {"Print", "Print report", false} gives "Print,\"Print report\",False".
QString PrivilegeCommaText(const TPrivilegeDef& p) {
    return DelimitedText(
        {p.name, p.caption, p.defaultValue ? QStringLiteral("True") : QStringLiteral("False")},
        QLatin1Char(','));
}

// Uses two levels. Each inner text that holds quotes or blanks is quoted again by the outer join,
// which doubles its quotes. An empty list gives empty text, and PrivilegesFromStr maps that back
// to an empty list.
QString PrivilegesToStr(const TPrivilegeDefArray& privileges) {
    QStringList items;
    for (const TPrivilegeDef& p : privileges)
        items << DelimitedText(
            {p.name, p.caption, p.defaultValue ? QStringLiteral("True") : QStringLiteral("False")},
            kNotSign);
    return DelimitedText(items, QLatin1Char('~'));
}

// Entries whose name or caption is empty are dropped silently.
TPrivilegeDefArray PrivilegesFromStr(const QString& text) {
    TPrivilegeDefArray out;
    for (const QString& item : SplitDelimited(text, QLatin1Char('~')))
        if (auto p = PrivilegeFromFields(SplitDelimited(item, kNotSign)))
            out << *p;
    return out;
}

// For example, New and Delete off gives "ND". With all four on, the text is empty.
QString TStandardPrivileges::toStr() const {
    QString s;
    if (!New)
        s += QLatin1Char('N');
    if (!Edit)
        s += QLatin1Char('E');
    if (!Browse)
        s += QLatin1Char('B');
    if (!Delete)
        s += QLatin1Char('D');
    return s;
}

// The test is case-sensitive, so lower-case letters are ignored. Empty text turns all four
// privileges on.
void TStandardPrivileges::fromStr(const QString& text) {
    New = !text.contains(QLatin1Char('N'));
    Edit = !text.contains(QLatin1Char('E'));
    Browse = !text.contains(QLatin1Char('B'));
    Delete = !text.contains(QLatin1Char('D'));
}

// HideForm and NoCheckPrivileges are written only when true. Without them in the stream,
// readProperty leaves those fields as they were.
void TQevDataEmbedded::writeProperties(StreamedComponent& c) const {
    addText(c, QStringLiteral("DisplayName"), DisplayName);
    if (HideForm)
        c.add(QStringLiteral("HideForm"), true);
    addText(c, QStringLiteral("MenuText"), MenuText);
    addText(c, QStringLiteral("MenuPath"), MenuPath);
    c.add(QStringLiteral("MenuOrder"), qlonglong(MenuOrder));
    addText(c, QStringLiteral("CommandLine"), CommandLine);
    addStrings(c, QStringLiteral("Description.Strings"), Description);
    addText(c, QStringLiteral("IDString"), IDString);
    addText(c, QStringLiteral("CustomizationID"), CustomizationID);
    if (NoCheckPrivileges)
        c.add(QStringLiteral("NoCheckPrivileges"), true);
    c.add(QStringLiteral("StandardPrivileges.Edit"), StandardPrivileges.Edit);
    c.add(QStringLiteral("StandardPrivileges.New"), StandardPrivileges.New);
    c.add(QStringLiteral("StandardPrivileges.Delete"), StandardPrivileges.Delete);
    c.add(QStringLiteral("StandardPrivileges.Browse"), StandardPrivileges.Browse);
    // The module's own stored values, always written.
    c.add(QStringLiteral("MenuText"), MenuText);
    c.add(QStringLiteral("MenuPath"), MenuPath);
    c.add(QStringLiteral("MenuOrder"), qlonglong(MenuOrder));
    c.add(QStringLiteral("IDString"), IDString);
    c.add(QStringLiteral("PrivilegesStr_DontUse"), PrivilegesToStr(Privileges));
    c.add(QStringLiteral("StandardPrivilegesStr"), StandardPrivileges.toStr());
}

// Names are compared with case, and unknown names are ignored. fromStr sets all four standard
// flags at once, so whichever of "StandardPrivilegesStr" and the "StandardPrivileges.*" entries is
// read last decides them.
void TQevDataEmbedded::readProperty(const QString& name, const StreamValue& v) {
    const auto is = [&](const char* n) { return name.compare(QLatin1String(n)) == 0; };
    // Holds whether the value is a string. IDString becomes empty, and Privileges an empty list,
    // when their values are not strings.
    const bool text = v.typeId() == QMetaType::QString;
    if (is("DisplayName"))
        DisplayName = v.toString();
    else if (is("HideForm"))
        HideForm = v.toBool();
    else if (is("MenuText"))
        MenuText = v.toString();
    else if (is("MenuPath"))
        MenuPath = v.toString();
    else if (is("MenuOrder"))
        MenuOrder = v.toInt();
    else if (is("CommandLine"))
        CommandLine = v.toString();
    else if (is("Description.Strings"))
        Description = stringsValue(v);
    else if (is("IDString"))
        IDString = text ? v.toString() : QString();
    else if (is("CustomizationID"))
        CustomizationID = v.toString();
    else if (is("NoCheckPrivileges"))
        NoCheckPrivileges = v.toBool();
    else if (is("StandardPrivileges.Edit"))
        StandardPrivileges.Edit = v.toBool();
    else if (is("StandardPrivileges.New"))
        StandardPrivileges.New = v.toBool();
    else if (is("StandardPrivileges.Delete"))
        StandardPrivileges.Delete = v.toBool();
    else if (is("StandardPrivileges.Browse"))
        StandardPrivileges.Browse = v.toBool();
    else if (is("PrivilegesStr_DontUse"))
        Privileges = text ? PrivilegesFromStr(v.toString()) : TPrivilegeDefArray();
    else if (is("StandardPrivilegesStr") && text)
        StandardPrivileges.fromStr(v.toString());
}

} // namespace qev::reports
