// The standard library every script sees: conversions, texts, dates,
// arithmetic, message boxes, TStringList and the usual constants.

#include "platform/script/ScriptFormat.h"
#include "platform/script/ScriptInternal.h"

#include <QRandomGenerator>
#include <cmath>

namespace qev::script::detail {

namespace {

// Category labels passed with each registered function so the functions can be grouped by kind.
const QString kConversion = QStringLiteral("Funciones de conversión");
const QString kText = QStringLiteral("Funciones de cadena");
const QString kDate = QStringLiteral("Funciones de fecha y hora");
const QString kMath = QStringLiteral("Funciones matemáticas");
const QString kOther = QStringLiteral("Otras funciones");

// Declared ahead because StringList's overrides call it before its definition below.
void addSorted(struct StringList& l, const QString& s, int64_t& at);

// Backing object for TStringList. setLines and add both go through addSorted, so a list with
// sorted set stays in case-insensitive order whichever path fills it, and add reports the index
// where the line actually landed.
struct StringList : ScriptStrings {
    QStringList items;
    bool sorted = false;
    QChar delimiter = QLatin1Char(',');

    QStringList lines() const override { return items; }
    void setLines(const QStringList& lines) override {
        items.clear();
        int64_t at = 0;
        for (const QString& s : lines)
            addSorted(*this, s, at);
    }
    int64_t add(const QString& line) override {
        int64_t at = 0;
        addSorted(*this, line, at);
        return at;
    }
};

ScriptError outOfRange(int64_t i) {
    return ScriptError(msg::indexOutOfRange(i));
}

// Index check shared by the list methods. allowEnd admits Count itself for Insert only: with 3
// items, 3 is valid for Insert but not for Delete or Strings, and -1 or 4 always throws.
int64_t checkedIndex(const StringList& l, const Value& v, bool allowEnd = false) {
    const int64_t i = v.toInt();
    if (i < 0 || i > l.items.size() || (!allowEnd && i == l.items.size()))
        throw outOfRange(i);
    return i;
}

// Quotes an item when it is empty or holds the delimiter, a space or a quote, and doubles any
// inner quotes. a"b becomes "a""b", and an empty item becomes "" so it survives splitting.
QString quoteItem(const QString& s, QChar delimiter) {
    if (!s.isEmpty() && !s.contains(delimiter) && !s.contains(QLatin1Char(' ')) &&
        !s.contains(QLatin1Char('"')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Reverse of quoteItem. With spaces set (CommaText), spaces also separate items and leading spaces
// are skipped, so "a, b" gives a and b. Text right after a closing quote, up to the next
// separator, is appended to the item. Adjacent delimiters give an empty item: "a,,b" gives a,
// empty, b.
QStringList splitDelimited(const QString& text, QChar delimiter, bool spaces) {
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isSep = [&](QChar c) { return c == delimiter || (spaces && c == QLatin1Char(' ')); };
    while (i < n) {
        while (i < n && spaces && text.at(i) == QLatin1Char(' '))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
            while (i < n && !isSep(text.at(i)))
                item += text.at(i++);
        } else {
            while (i < n && !isSep(text.at(i)))
                item += text.at(i++);
        }
        out << item;
        if (i < n && isSep(text.at(i))) {
            ++i;
            // Without space splitting, a trailing delimiter yields a final empty item, so "a,b,"
            // gives a, b and an empty item. CommaText drops that last empty item.
            if (i >= n && !spaces)
                out << QString();
        }
    }
    return out;
}

// Unsorted lists append. Sorted lists scan for the first item not less than s (ignoring case) and
// insert before it, so a duplicate lands ahead of its equals. Inserting banana into apple, Cherry
// gives index 1.
void addSorted(StringList& l, const QString& s, int64_t& at) {
    if (!l.sorted) {
        at = l.items.size();
        l.items << s;
        return;
    }
    qsizetype k = 0;
    while (k < l.items.size() && l.items.at(k).compare(s, Qt::CaseInsensitive) < 0)
        ++k;
    l.items.insert(k, s);
    at = k;
}

DescriptionPtr stringListClass() {
    auto c =
        std::make_shared<ScriptClass>(QStringLiteral("TStringList"), QStringLiteral("TStrings"));
    // Objects of the TStrings family are registered as ScriptStrings*.
    auto L = [](void* o) -> StringList& {
        return static_cast<StringList&>(*static_cast<ScriptStrings*>(o));
    };
    c->constructor(QStringLiteral("constructor Create"), [](const ValueList&) {
        std::shared_ptr<ScriptStrings> list = std::make_shared<StringList>();
        // Aliasing shared_ptr: the list keeps ownership while the stored void* is the
        // ScriptStrings* address that L casts back from.
        return std::shared_ptr<void>(list, list.get());
    });
    c->method(QStringLiteral("function Add(const S: string): Integer"), [L](void* o, ValueList& a) {
        int64_t at = 0;
        // The returned index is the sorted position when Sorted is on, otherwise the last index.
        addSorted(L(o), a[0].toString(), at);
        return Value(at);
    });
    c->method(QStringLiteral("procedure Insert(Index: Integer; const S: string)"),
              [L](void* o, ValueList& a) {
                  StringList& l = L(o);
                  // Inserts at the given index directly, without going through addSorted.
                  l.items.insert(qsizetype(checkedIndex(l, a[0], true)), a[1].toString());
                  return Value();
              });
    c->method(QStringLiteral("procedure Delete(Index: Integer)"), [L](void* o, ValueList& a) {
        StringList& l = L(o);
        l.items.removeAt(qsizetype(checkedIndex(l, a[0])));
        return Value();
    });
    c->method(QStringLiteral("procedure Clear"), [L](void* o, ValueList&) {
        L(o).items.clear();
        return Value();
    });
    c->method(QStringLiteral("function IndexOf(const S: string): Integer"),
              [L](void* o, ValueList& a) {
                  const StringList& l = L(o);
                  const QString s = a[0].toString();
                  // Returns the first case-insensitive match, or -1.
                  for (qsizetype k = 0; k < l.items.size(); ++k)
                      if (l.items.at(k).compare(s, Qt::CaseInsensitive) == 0)
                          return Value(int64_t(k));
                  return Value(int64_t(-1));
              });
    c->method(
        QStringLiteral("function IndexOfName(const Name: string): Integer"),
        [L](void* o, ValueList& a) {
            const StringList& l = L(o);
            const QString n = a[0].toString();
            // Compares only the text before the first '=' and requires an '=' to be present: for
            // Key=Val the name key matches, while a bare Key line never does.
            for (qsizetype k = 0; k < l.items.size(); ++k)
                if (l.items.at(k).section(QLatin1Char('='), 0, 0).compare(n, Qt::CaseInsensitive) ==
                        0 &&
                    l.items.at(k).contains(QLatin1Char('=')))
                    return Value(int64_t(k));
            return Value(int64_t(-1));
        });
    c->method(QStringLiteral("procedure Sort"), [L](void* o, ValueList&) {
        // Case-insensitive and stable, so lines that differ only in case keep their relative
        // order. It does not change the sorted flag.
        std::stable_sort(L(o).items.begin(), L(o).items.end(),
                         [](const QString& x, const QString& y) {
                             return x.compare(y, Qt::CaseInsensitive) < 0;
                         });
        return Value();
    });
    c->method(
        QStringLiteral("procedure Exchange(Index1, Index2: Integer)"), [L](void* o, ValueList& a) {
            StringList& l = L(o);
            // Both indexes are checked before anything is swapped, so a bad second index leaves
            // the list untouched.
            l.items.swapItemsAt(qsizetype(checkedIndex(l, a[0])), qsizetype(checkedIndex(l, a[1])));
            return Value();
        });
    c->property(QStringLiteral("Count"), QStringLiteral("Integer"),
                [L](void* o, const ValueList&) { return Value(int64_t(L(o).items.size())); });
    c->indexedProperty(
        QStringLiteral("Strings"), QStringLiteral("string"), QStringLiteral("Index: Integer"),
        [L](void* o, const ValueList& i) {
            return Value(L(o).items.at(qsizetype(checkedIndex(L(o), i[0]))));
        },
        [L](void* o, const ValueList& i, const Value& v) {
            L(o).items[qsizetype(checkedIndex(L(o), i[0]))] = v.toString();
        },
        true);
    c->indexedProperty(QStringLiteral("Names"), QStringLiteral("string"),
                       QStringLiteral("Index: Integer"), [L](void* o, const ValueList& i) {
                           const QString s = L(o).items.at(qsizetype(checkedIndex(L(o), i[0])));
                           // The part before the first '='; lines with no '=' give an empty name.
                           return Value(s.contains(QLatin1Char('='))
                                            ? s.section(QLatin1Char('='), 0, 0)
                                            : QString());
                       });
    c->indexedProperty(
        QStringLiteral("Values"), QStringLiteral("string"), QStringLiteral("Name: string"),
        [L](void* o, const ValueList& i) {
            const QString n = i[0].toString();
            // Returns everything after the first '=' of the first matching line, so a=b=c read
            // with the name a gives b=c. An unknown name gives an empty string.
            for (const QString& s : L(o).items)
                if (s.contains(QLatin1Char('=')) &&
                    s.section(QLatin1Char('='), 0, 0).compare(n, Qt::CaseInsensitive) == 0)
                    return Value(s.section(QLatin1Char('='), 1));
            return Value(QString());
        },
        [L](void* o, const ValueList& i, const Value& v) {
            StringList& l = L(o);
            const QString n = i[0].toString();
            // Assigning an empty value deletes the matching pair. Otherwise the whole line is
            // rewritten with the name as passed here. A missing name with a non-empty value is
            // appended at the end directly, not through addSorted.
            for (qsizetype k = 0; k < l.items.size(); ++k) {
                if (l.items.at(k).contains(QLatin1Char('=')) &&
                    l.items.at(k).section(QLatin1Char('='), 0, 0).compare(n, Qt::CaseInsensitive) ==
                        0) {
                    if (v.toString().isEmpty())
                        l.items.removeAt(k);
                    else
                        l.items[k] = n + QLatin1Char('=') + v.toString();
                    return;
                }
            }
            if (!v.toString().isEmpty())
                l.items << n + QLatin1Char('=') + v.toString();
        });
    // Builds a getter/setter pair. For CommaText it uses ',' and space splitting; for
    // DelimitedText it uses the Delimiter property and splits only on that. The setter refills
    // through addSorted so a sorted list stays ordered.
    auto delimited = [L](bool comma) {
        return std::make_pair(
            ScriptClass::Getter([L, comma](void* o, const ValueList&) {
                const QChar d = comma ? QLatin1Char(',') : L(o).delimiter;
                QStringList q;
                for (const QString& s : L(o).items)
                    q << quoteItem(s, d);
                return Value(q.join(d));
            }),
            ScriptClass::Setter([L, comma](void* o, const ValueList&, const Value& v) {
                const QChar d = comma ? QLatin1Char(',') : L(o).delimiter;
                L(o).items.clear();
                for (const QString& s : splitDelimited(v.toString(), d, comma)) {
                    int64_t at;
                    addSorted(L(o), s, at);
                }
            }));
    };
    auto comma = delimited(true);
    c->property(QStringLiteral("CommaText"), QStringLiteral("string"), comma.first, comma.second);
    auto delim = delimited(false);
    c->property(QStringLiteral("DelimitedText"), QStringLiteral("string"), delim.first,
                delim.second);
    c->property(
        QStringLiteral("Delimiter"), QStringLiteral("Char"),
        [L](void* o, const ValueList&) { return Value::chr(L(o).delimiter.unicode()); },
        [L](void* o, const ValueList&, const Value& v) { L(o).delimiter = QChar(v.toChar()); });
    c->property(
        QStringLiteral("Sorted"), QStringLiteral("Boolean"),
        [L](void* o, const ValueList&) { return Value(L(o).sorted); },
        [L](void* o, const ValueList&, const Value& v) {
            // Turning Sorted on sorts the existing items once, and later adds keep that order
            // through addSorted. Turning it off leaves the current order as it is.
            L(o).sorted = v.toBool();
            if (L(o).sorted)
                std::stable_sort(L(o).items.begin(), L(o).items.end(),
                                 [](const QString& x, const QString& y) {
                                     return x.compare(y, Qt::CaseInsensitive) < 0;
                                 });
        });
    return c;
}

// Object behind the script Exception class; only the message is kept.
struct ExceptionObject {
    QString message;
};

DescriptionPtr exceptionClass() {
    auto c = std::make_shared<ScriptClass>(QStringLiteral("Exception"), QStringLiteral("TObject"));
    c->constructor(QStringLiteral("constructor Create(const Msg: string)"), [](const ValueList& a) {
        auto e = std::make_shared<ExceptionObject>();
        // Create without an argument leaves the message empty.
        e->message = a.empty() ? QString() : a[0].toString();
        return e;
    });
    c->property(
        QStringLiteral("Message"), QStringLiteral("string"),
        [](void* o, const ValueList&) { return Value(static_cast<ExceptionObject*>(o)->message); },
        [](void* o, const ValueList&, const Value& v) {
            static_cast<ExceptionObject*>(o)->message = v.toString();
        });
    return c;
}

// Delphi's Copy: an index below 1 counts from 1, counts past the end stop there.
QString pascalCopy(const QString& s, int64_t index, int64_t count) {
    // Copy('Hello', 2, 3) gives ell. Copy('Hello', 0, 2) is treated as index 1 and gives He.
    // Copy('Hello', 4, 10) is cut to lo. Index 6 or a count of 0 gives an empty string.
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QString();
    return s.mid(qsizetype(index - 1), qsizetype(std::min<int64_t>(count, s.size() - index + 1)));
}

// Round and Trunc: a whole double as Int64, refusing what does not fit.
int64_t wholeNumber(double v) {
    // 9.2e18 lies just under the Int64 maximum (about 9.22e18), so the cast below always fits.
    // NaN, infinities and 1e19 raise the conversion error.
    if (!std::isfinite(v) || std::fabs(v) > 9.2e18)
        throw ScriptError(msg::cannotConvert(QStringLiteral("Double"), QStringLiteral("Int64")));
    return int64_t(v);
}

double todayValue(const Engine& e) {
    // The floor of the date-time value drops the time-of-day fraction, leaving midnight of today.
    return std::floor(toDateTimeValue(e.now()));
}

} // namespace

// Classes go in first, with TObject and TComponent ahead of the classes that name them as
// ancestors. Then come functions, enums, set types and constants, each declared by a Pascal
// signature string.
void Impl::registerStandardLibrary() {
    Engine& e = *api;
    auto fn = [&e](const char* decl, const QString& category, Engine::Native f) {
        e.addFunction(QString::fromLatin1(decl), category, QString(), std::move(f));
    };

    e.addClass(std::make_shared<ScriptClass>(QStringLiteral("TObject")));
    e.addClass(
        std::make_shared<ScriptClass>(QStringLiteral("TComponent"), QStringLiteral("TObject")));
    e.addClass(exceptionClass());
    e.addClass(stringsClass());
    e.addClass(stringListClass());

    // Conversions.
    fn("function IntToStr(Value: Int64): string", kConversion,
       [](ValueList& a) { return Value(QString::number(a[0].toInt())); });
    // Casting to quint64 shows negatives in two's complement, so -1 gives sixteen F digits. Digits
    // is clamped to 0..64 and only pads: IntToHex(255, 4) gives 00FF, and IntToHex(255, 1) still
    // gives FF.
    fn("function IntToHex(Value: Int64; Digits: Integer): string", kConversion, [](ValueList& a) {
        return Value(
            QString::number(quint64(a[0].toInt()), 16)
                .toUpper()
                .rightJustified(int(std::clamp<int64_t>(a[1].toInt(), 0, 64)), QLatin1Char('0')));
    });
    fn("function StrToInt(const S: string): Int64", kConversion, [](ValueList& a) {
        int64_t v;
        if (!strToInt(a[0].toString(), v))
            throw ScriptError(msg::notInteger(a[0].toString()));
        return Value(v);
    });
    fn("function StrToIntDef(const S: string; Default: Int64): Int64", kConversion,
       [](ValueList& a) {
           int64_t v;
           // The Default argument is returned unchanged when parsing fails.
           return strToInt(a[0].toString(), v) ? Value(v) : a[1];
       });
    fn("function FloatToStr(Value: Extended): string", kConversion,
       [](ValueList& a) { return Value(floatToStr(a[0].toFloat())); });
    fn("function StrToFloat(const S: string): Extended", kConversion, [](ValueList& a) {
        double v;
        if (!strToFloat(a[0].toString(), v))
            throw ScriptError(msg::notFloat(a[0].toString()));
        return Value(v);
    });
    fn("function StrToFloatDef(const S: string; Default: Extended): Extended", kConversion,
       [](ValueList& a) {
           double v;
           return strToFloat(a[0].toString(), v) ? Value(v) : a[1];
       });
    fn("function FormatFloat(const Format: string; Value: Extended): string", kConversion,
       [](ValueList& a) { return Value(formatFloat(a[0].toString(), a[1].toFloat())); });
    fn("function Format(const Format: string; Args: array of const): string", kConversion,
       [](ValueList& a) {
           // Args that are not an array are formatted with an empty argument list.
           const ArrayData* arr = a[1].arrayData();
           return Value(formatText(a[0].toString(), arr ? arr->items : ValueList()));
       });
    fn("function FormatDateTime(const Format: string; DateTime: TDateTime): string", kConversion,
       [](ValueList& a) { return Value(formatDateTime(a[0].toString(), a[1].toFloat())); });
    fn("function DateToStr(Date: TDateTime): string", kConversion,
       [](ValueList& a) { return Value(formatDateTime(QStringLiteral("ddddd"), a[0].toFloat())); });
    fn("function TimeToStr(Time: TDateTime): string", kConversion,
       [](ValueList& a) { return Value(formatDateTime(QStringLiteral("tt"), a[0].toFloat())); });
    fn("function DateTimeToStr(DateTime: TDateTime): string", kConversion,
       [](ValueList& a) { return Value(formatDateTime(QStringLiteral("c"), a[0].toFloat())); });
    fn("function StrToDate(const S: string): TDateTime", kConversion, [](ValueList& a) {
        double v;
        if (!strToDate(a[0].toString(), v))
            throw ScriptError(msg::notDate(a[0].toString()));
        return Value::date(v);
    });
    fn("function StrToDateTime(const S: string): TDateTime", kConversion, [](ValueList& a) {
        double v;
        if (!strToDateTime(a[0].toString(), v))
            throw ScriptError(msg::notDate(a[0].toString()));
        return Value::date(v);
    });
    fn("function VarToStr(const V: Variant): string", kConversion,
       [](ValueList& a) { return Value(a[0].toString()); });
    // Null and unassigned are distinct states of a Value: VarIsNull checks the first and
    // VarIsEmpty the second.
    fn("function VarIsNull(const V: Variant): Boolean", kConversion,
       [](ValueList& a) { return Value(a[0].isNull()); });
    fn("function VarIsEmpty(const V: Variant): Boolean", kConversion,
       [](ValueList& a) { return Value(a[0].isUnassigned()); });
    fn("function ValidInt(cInt: string): Boolean", kConversion, [](ValueList& a) {
        int64_t v;
        return Value(strToInt(a[0].toString(), v));
    });
    fn("function ValidFloat(cFlt: string): Boolean", kConversion, [](ValueList& a) {
        double v;
        return Value(strToFloat(a[0].toString(), v));
    });
    fn("function ValidDate(cDate: string): Boolean", kConversion, [](ValueList& a) {
        double v;
        return Value(strToDate(a[0].toString(), v));
    });

    // Texts.
    fn("function Copy(const S: string; Index, Count: Integer): string", kText,
       [](ValueList& a) { return Value(pascalCopy(a[0].toString(), a[1].toInt(), a[2].toInt())); });
    fn("function Pos(const SubStr, S: string): Integer", kText, [](ValueList& a) {
        const QString sub = a[0].toString();
        // Converts the 0-based index to 1-based, so a miss (-1) becomes 0. Pos('l', 'Hello') is 3,
        // and an empty SubStr gives 0.
        return Value(int64_t(sub.isEmpty() ? 0 : a[1].toString().indexOf(sub) + 1));
    });
    fn("procedure Delete(var S: string; Index, Count: Integer)", kText, [](ValueList& a) {
        QString s = a[0].toString();
        const int64_t i = a[1].toInt(), n = a[2].toInt();
        // An index outside 1..length or a count of 0 or less leaves S unchanged. The count is
        // clipped to the end, so Delete on Hello with index 2 and count 10 leaves H. The var
        // argument is written back through a[0].
        if (i >= 1 && i <= s.size() && n > 0)
            s.remove(qsizetype(i - 1), qsizetype(std::min<int64_t>(n, s.size() - i + 1)));
        a[0] = Value(s);
        return Value();
    });
    fn("procedure Insert(const Source: string; var S: string; Index: Integer)", kText,
       [](ValueList& a) {
           QString s = a[1].toString();
           // The index is clamped to 1..length+1, so index 0 inserts at the front and 99 appends:
           // X into abc gives Xabc or abcX.
           const int64_t i = std::clamp<int64_t>(a[2].toInt(), 1, s.size() + 1);
           s.insert(qsizetype(i - 1), a[0].toString());
           a[1] = Value(s);
           return Value();
       });
    fn("function UpperCase(const S: string): string", kText,
       [](ValueList& a) { return Value(a[0].toString().toUpper()); });
    fn("function LowerCase(const S: string): string", kText,
       [](ValueList& a) { return Value(a[0].toString().toLower()); });
    fn("function AnsiUpperCase(const S: string): string", kText,
       [](ValueList& a) { return Value(a[0].toString().toUpper()); });
    fn("function AnsiLowerCase(const S: string): string", kText,
       [](ValueList& a) { return Value(a[0].toString().toLower()); });
    fn("function Trim(const S: string): string", kText,
       [](ValueList& a) { return Value(a[0].toString().trimmed()); });
    fn("function TrimLeft(const S: string): string", kText, [](ValueList& a) {
        QString s = a[0].toString();
        qsizetype k = 0;
        // Strips every code unit up to 32, which covers control characters as well as spaces. Trim
        // instead uses QString::trimmed.
        while (k < s.size() && s.at(k).unicode() <= 32)
            ++k;
        return Value(s.mid(k));
    });
    fn("function TrimRight(const S: string): string", kText, [](ValueList& a) {
        QString s = a[0].toString();
        qsizetype k = s.size();
        while (k > 0 && s.at(k - 1).unicode() <= 32)
            --k;
        return Value(s.left(k));
    });
    // Set bits follow the declared order, so bit 0 is rfReplaceAll and bit 1 is rfIgnoreCase, as
    // tested below.
    e.addEnum(QStringLiteral("TReplaceFlag"), QStringLiteral("rfReplaceAll, rfIgnoreCase"));
    e.addType(QStringLiteral("TReplaceFlags"), QStringLiteral("set of TReplaceFlag"));
    fn("function StringReplace(const S, OldPattern, NewPattern: string; Flags: TReplaceFlags = "
       "[]): string",
       kText, [](ValueList& a) {
           QString s = a[0].toString();
           const QString from = a[1].toString(), to = a[2].toString();
           const auto flags = a[3].setBits();
           const Qt::CaseSensitivity cs = flags.test(1) ? Qt::CaseInsensitive : Qt::CaseSensitive;
           // An empty OldPattern returns S unchanged.
           if (from.isEmpty())
               return Value(s);
           if (flags.test(0))
               return Value(s.replace(from, to, cs));
           // Without rfReplaceAll, only the first occurrence is replaced.
           const qsizetype at = s.indexOf(from, 0, cs);
           if (at >= 0)
               s.replace(at, from.size(), to);
           return Value(s);
       });
    fn("function QuotedStr(const S: string): string", kText, [](ValueList& a) {
        QString s = a[0].toString();
        // O'Neil becomes 'O''Neil'.
        s.replace(QLatin1Char('\''), QStringLiteral("''"));
        return Value(QLatin1Char('\'') + s + QLatin1Char('\''));
    });
    fn("function CompareText(const S1, S2: string): Integer", kText, [](ValueList& a) {
        // Returns QString::compare's result as is, so only its sign is meaningful.
        return Value(int64_t(a[0].toString().compare(a[1].toString(), Qt::CaseInsensitive)));
    });
    fn("function CompareStr(const S1, S2: string): Integer", kText,
       [](ValueList& a) { return Value(int64_t(a[0].toString().compare(a[1].toString()))); });
    fn("function SameText(const S1, S2: string): Boolean", kText, [](ValueList& a) {
        return Value(a[0].toString().compare(a[1].toString(), Qt::CaseInsensitive) == 0);
    });
    fn("function StringOfChar(Ch: Char; Count: Integer): string", kText, [](ValueList& a) {
        const int64_t n = a[1].toInt();
        // The length is checked before allocation, and a negative count gives an empty string.
        checkStringLength(n);
        return Value(QString(qsizetype(std::max<int64_t>(0, n)), QChar(a[0].toChar())));
    });

    // Arithmetic.
    fn("function Round(Value: Extended): Int64", kMath,
       [](ValueList& a) { return Value(wholeNumber(std::nearbyint(a[0].toFloat()))); });
    // Trunc cuts toward zero, so -2.7 gives -2. Round above uses nearbyint, which follows the
    // current rounding mode; under the default mode 2.5 rounds to 2.
    fn("function Trunc(Value: Extended): Int64", kMath,
       [](ValueList& a) { return Value(wholeNumber(std::trunc(a[0].toFloat()))); });
    fn("function Int(Value: Extended): Extended", kMath,
       [](ValueList& a) { return Value(std::trunc(a[0].toFloat())); });
    // Frac keeps the sign: -2.5 gives -0.5.
    fn("function Frac(Value: Extended): Extended", kMath, [](ValueList& a) {
        const double v = a[0].toFloat();
        return Value(v - std::trunc(v));
    });
    fn("function Sqrt(Value: Extended): Extended", kMath,
       [](ValueList& a) { return Value(std::sqrt(a[0].toFloat())); });
    fn("function Sin(Value: Extended): Extended", kMath,
       [](ValueList& a) { return Value(std::sin(a[0].toFloat())); });
    fn("function Cos(Value: Extended): Extended", kMath,
       [](ValueList& a) { return Value(std::cos(a[0].toFloat())); });
    fn("function ArcTan(Value: Extended): Extended", kMath,
       [](ValueList& a) { return Value(std::atan(a[0].toFloat())); });
    fn("function Exp(Value: Extended): Extended", kMath,
       [](ValueList& a) { return Value(std::exp(a[0].toFloat())); });
    fn("function Ln(Value: Extended): Extended", kMath,
       [](ValueList& a) { return Value(std::log(a[0].toFloat())); });
    fn("function Power(Base, Exponent: Extended): Extended", kMath,
       [](ValueList& a) { return Value(std::pow(a[0].toFloat(), a[1].toFloat())); });
    fn("function Pi: Extended", kMath, [](ValueList&) { return Value(M_PI); });
    // Testing the low bit also works for negatives in two's complement: Odd(-3) is True.
    fn("function Odd(Value: Int64): Boolean", kMath,
       [](ValueList& a) { return Value((a[0].toInt() & 1) != 0); });
    fn("function Random(Range: Integer = 0): Variant", kMath, [](ValueList& a) {
        const int64_t r = a[0].toInt();
        // A positive Range gives an integer in 0..Range-1; otherwise the result is a double in [0,
        // 1).
        if (r > 0)
            return Value(int64_t(QRandomGenerator::global()->bounded(quint64(r))));
        return Value(QRandomGenerator::global()->generateDouble());
    });
    // No-op, because Qt's global generator needs no seeding.
    fn("procedure Randomize", kMath, [](ValueList&) { return Value(); });

    // Dates.
    fn("function Date: TDateTime", kDate,
       [eng = this](ValueList&) { return Value::date(todayValue(*eng->api)); });
    fn("function Time: TDateTime", kDate, [eng = this](ValueList&) {
        const double now = toDateTimeValue(eng->api->now());
        // The fraction of now is the time of day, with the date part removed.
        return Value::date(now - std::floor(now));
    });
    fn("function Now: TDateTime", kDate,
       [eng = this](ValueList&) { return Value::date(toDateTimeValue(eng->api->now())); });
    fn("function EncodeDate(Year, Month, Day: Word): TDateTime", kDate, [](ValueList& a) {
        double v;
        // Year, month and day are clamped to just outside their valid ranges before the int
        // conversion. encodeDate then sees, for example, month 13 for an input of 1000 rather than
        // a truncated int.
        if (!encodeDate(int(std::clamp<int64_t>(a[0].toInt(), -1, 10000)),
                        int(std::clamp<int64_t>(a[1].toInt(), -1, 13)),
                        int(std::clamp<int64_t>(a[2].toInt(), -1, 32)), v))
            throw ScriptError(msg::invalidDate());
        return Value::date(v);
    });
    fn("procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word)", kDate,
       [](ValueList& a) {
           int y, m, d;
           // Year, month and day are written back into the var arguments 1 to 3.
           decodeDate(a[0].toFloat(), y, m, d);
           a[1] = Value(y);
           a[2] = Value(m);
           a[3] = Value(d);
           return Value();
       });
    fn("function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", kDate, [](ValueList& a) {
        double v;
        // Each part is clamped to -1..1000 before the int conversion, for the same reason as in
        // EncodeDate.
        auto c = [](const Value& x) { return int(std::clamp<int64_t>(x.toInt(), -1, 1000)); };
        if (!encodeTime(c(a[0]), c(a[1]), c(a[2]), c(a[3]), v))
            throw ScriptError(msg::invalidDate());
        return Value::date(v);
    });
    fn("procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word)", kDate,
       [](ValueList& a) {
           int h, n, s, ms;
           decodeTime(a[0].toFloat(), h, n, s, ms);
           a[1] = Value(h);
           a[2] = Value(n);
           a[3] = Value(s);
           a[4] = Value(ms);
           return Value();
       });
    fn("function IncMonth(const DateTime: TDateTime; NumberOfMonths: Integer = 1): TDateTime",
       kDate, [](ValueList& a) {
           return Value::date(
               incMonth(a[0].toFloat(), int(std::clamp<int64_t>(a[1].toInt(), -120000, 120000))));
       });
    fn("function DayOfWeek(const DateTime: TDateTime): Integer", kDate,
       [](ValueList& a) { return Value(dayOfWeek(a[0].toFloat())); });
    fn("function IsLeapYear(Year: Word): Boolean", kDate, [](ValueList& a) {
        const int64_t y = a[0].toInt();
        // Gregorian rule: 1900 is not a leap year, 2000 is.
        return Value((y % 4 == 0 && y % 100 != 0) || y % 400 == 0);
    });

    // Message boxes and exceptions.
    e.addEnum(QStringLiteral("TMsgDlgType"),
              QStringLiteral("mtWarning, mtError, mtInformation, mtConfirmation, mtCustom"));
    e.addEnum(QStringLiteral("TMsgDlgBtn"),
              QStringLiteral("mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, "
                             "mbNoToAll, mbYesToAll, mbHelp"));
    e.addType(QStringLiteral("TMsgDlgButtons"), QStringLiteral("set of TMsgDlgBtn"));
    // Builds a set from TMsgDlgBtn ordinals in their declared order: 0 is mbYes, 1 mbNo, 2 mbOK, 3
    // mbCancel, 4 to 6 mbAbort, mbRetry, mbIgnore.
    auto buttons = [](std::initializer_list<int> bits) {
        std::bitset<256> b;
        for (int k : bits)
            b.set(size_t(k));
        return Value::set(b);
    };
    e.addConstant(QStringLiteral("mbYesNo"), QStringLiteral("TMsgDlgButtons"), buttons({0, 1}));
    e.addConstant(QStringLiteral("mbYesNoCancel"), QStringLiteral("TMsgDlgButtons"),
                  buttons({0, 1, 3}));
    e.addConstant(QStringLiteral("mbOKCancel"), QStringLiteral("TMsgDlgButtons"), buttons({2, 3}));
    e.addConstant(QStringLiteral("mbAbortRetryIgnore"), QStringLiteral("TMsgDlgButtons"),
                  buttons({4, 5, 6}));
    // Integer dialog results a script compares against MessageDlg's return value.
    const std::pair<const char*, int> results[] = {
        {"mrNone", 0},  {"mrOk", 1},      {"mrCancel", 2},   {"mrAbort", 3},
        {"mrRetry", 4}, {"mrIgnore", 5},  {"mrYes", 6},      {"mrNo", 7},
        {"mrAll", 8},   {"mrNoToAll", 9}, {"mrYesToAll", 10}};
    for (const auto& r : results)
        e.addConstant(QString::fromLatin1(r.first), QStringLiteral("Integer"), Value(r.second));
    const std::pair<const char*, int> cursors[] = {
        {"crDefault", 0},     {"crNone", -1},     {"crArrow", -2},      {"crCross", -3},
        {"crIBeam", -4},      {"crSizeNESW", -6}, {"crSizeNS", -7},     {"crSizeNWSE", -8},
        {"crSizeWE", -9},     {"crUpArrow", -10}, {"crHourGlass", -11}, {"crDrag", -12},
        {"crNoDrop", -13},    {"crHSplit", -14},  {"crVSplit", -15},    {"crMultiDrag", -16},
        {"crSQLWait", -17},   {"crNo", -18},      {"crAppStart", -19},  {"crHelp", -20},
        {"crHandPoint", -21}, {"crSize", -22},    {"crSizeAll", -22}};
    for (const auto& c : cursors)
        e.addConstant(QString::fromLatin1(c.first), QStringLiteral("Integer"), Value(c.second));
    // Line break constant that matches the CRLF separators written by ScriptStrings::text.
    e.addConstant(QStringLiteral("CRLF"), QStringLiteral("string"), Value(QStringLiteral("\r\n")));

    fn("procedure ShowMessage(const Msg: Variant)", kOther, [eng = this](ValueList& a) {
        // Without a dialogs provider the message is silently dropped.
        if (eng->dialogs)
            eng->dialogs->showMessage(a[0].toString());
        return Value();
    });
    fn("function MessageDlg(const Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; "
       "HelpCtx: Longint): Integer",
       kOther, [eng = this](ValueList& a) {
           // With no dialogs provider the result is 2, the same value as mrCancel above.
           if (!eng->dialogs)
               return Value(2);
           const auto bits = a[2].setBits();
           // Only the first 32 set bits go into the mask; TMsgDlgBtn's 11 values fit within that.
           unsigned mask = 0;
           for (size_t k = 0; k < 32; ++k)
               if (bits.test(k))
                   mask |= 1u << k;
           return Value(eng->dialogs->messageDlg(a[0].toString(), int(a[1].toInt()), mask));
       });
    fn("function ExceptionMessage: string", kOther,
       [eng = this](ValueList&) { return Value(eng->ctx.exceptionMessage); });
    fn("procedure RaiseException(const Msg: Variant)", kOther,
       [](ValueList& a) -> Value { throw ScriptError(a[0].toString()); });
}

} // namespace qev::script::detail

namespace qev::script {

// Default add: copies every line, appends one and writes the whole list back, returning the new
// last index. StringList overrides this.
int64_t ScriptStrings::add(const QString& line) {
    QStringList l = lines();
    l << line;
    setLines(l);
    return l.size() - 1;
}

QString ScriptStrings::text() const {
    QString t;
    // Every line, the last one included, is followed by CRLF; an empty list gives an empty string.
    for (const QString& s : lines())
        t += s + QStringLiteral("\r\n");
    return t;
}

void ScriptStrings::setText(const QString& text) {
    QString t = text;
    // CRLF and lone CR are both turned into LF before splitting.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // One trailing empty piece is dropped, so text() output such as a CRLF b CRLF reads back as
    // two lines. An empty text becomes an empty list, not one empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    setLines(lines);
}

namespace {

ScriptStrings& linesAt(void* o) {
    return *static_cast<ScriptStrings*>(o);
}

// Same bounds rule as checkedIndex, applied to a copied list of lines.
int64_t lineIndex(const QStringList& lines, const Value& v, bool allowEnd = false) {
    const int64_t i = v.toInt();
    if (i < 0 || i > lines.size() || (!allowEnd && i == lines.size()))
        throw ScriptError(msg::indexOutOfRange(i));
    return i;
}

// Generic TStrings built only on the virtual lines, setLines, add and text. Each changing method
// copies all lines, edits the copy and writes it back through setLines.
DescriptionPtr makeStringsClass() {
    auto c = std::make_shared<ScriptClass>(QStringLiteral("TStrings"), QStringLiteral("TObject"));
    c->textProperty(QStringLiteral("Text"));
    c->method(QStringLiteral("function Add(const S: string): Integer"),
              [](void* o, ValueList& a) { return Value(linesAt(o).add(a[0].toString())); });
    c->method(QStringLiteral("procedure Insert(Index: Integer; const S: string)"),
              [](void* o, ValueList& a) {
                  QStringList l = linesAt(o).lines();
                  l.insert(qsizetype(lineIndex(l, a[0], true)), a[1].toString());
                  linesAt(o).setLines(l);
                  return Value();
              });
    c->method(QStringLiteral("procedure Delete(Index: Integer)"), [](void* o, ValueList& a) {
        QStringList l = linesAt(o).lines();
        l.removeAt(qsizetype(lineIndex(l, a[0])));
        linesAt(o).setLines(l);
        return Value();
    });
    c->method(QStringLiteral("procedure Clear"), [](void* o, ValueList&) {
        linesAt(o).setLines({});
        return Value();
    });
    c->method(QStringLiteral("function IndexOf(const S: string): Integer"),
              [](void* o, ValueList& a) {
                  const QStringList l = linesAt(o).lines();
                  const QString s = a[0].toString();
                  for (qsizetype k = 0; k < l.size(); ++k)
                      if (l.at(k).compare(s, Qt::CaseInsensitive) == 0)
                          return Value(int64_t(k));
                  return Value(int64_t(-1));
              });
    c->property(QStringLiteral("Count"), QStringLiteral("Integer"), [](void* o, const ValueList&) {
        return Value(int64_t(linesAt(o).lines().size()));
    });
    c->indexedProperty(
        QStringLiteral("Strings"), QStringLiteral("string"), QStringLiteral("Index: Integer"),
        [](void* o, const ValueList& i) {
            const QStringList l = linesAt(o).lines();
            return Value(l.at(qsizetype(lineIndex(l, i[0]))));
        },
        [](void* o, const ValueList& i, const Value& v) {
            QStringList l = linesAt(o).lines();
            l[qsizetype(lineIndex(l, i[0]))] = v.toString();
            linesAt(o).setLines(l);
        },
        true);
    c->property(
        QStringLiteral("Text"), QStringLiteral("string"),
        [](void* o, const ValueList&) { return Value(linesAt(o).text()); },
        [](void* o, const ValueList&, const Value& v) { linesAt(o).setText(v.toString()); });
    c->property(
        QStringLiteral("CommaText"), QStringLiteral("string"),
        [](void* o, const ValueList&) {
            QStringList q;
            for (const QString& s : linesAt(o).lines())
                q << detail::quoteItem(s, QLatin1Char(','));
            return Value(q.join(QLatin1Char(',')));
        },
        [](void* o, const ValueList&, const Value& v) {
            // Hands the split result straight to setLines, so any ordering is left to the
            // implementation.
            linesAt(o).setLines(detail::splitDelimited(v.toString(), QLatin1Char(','), true));
        });
    return c;
}

} // namespace

DescriptionPtr stringsClass() {
    // Built on first call; the same description is shared afterwards, so stringsValue and
    // descendant classes all refer to one object.
    static const DescriptionPtr c = makeStringsClass();
    return c;
}

Value stringsValue(ScriptStrings* strings) {
    // A null pointer gives object handle 0, which stringsOf maps back to nullptr.
    return Value::object(strings ? ObjectTable::instance().handleFor(strings, stringsClass()) : 0);
}

ScriptStrings* stringsOf(const Value& value) {
    // Values that are not objects, handle 0 and handles missing from the table all give nullptr.
    if (value.t != VType::Object || value.i == 0)
        return nullptr;
    const ObjectTable::Entry* e = ObjectTable::instance().find(value.i);
    return e ? stringsOf(*e) : nullptr;
}

ScriptStrings* stringsOf(const ObjectTable::Entry& entry) {
    // QObject entries are never treated as strings lists.
    if (entry.isQObject)
        return nullptr;
    const auto isStrings = [](const QString& name) {
        return name.compare(QLatin1String("TStrings"), Qt::CaseInsensitive) == 0 ||
               name.compare(QLatin1String("TStringList"), Qt::CaseInsensitive) == 0;
    };
    // Walks up the ancestor chain, so any class derived from TStrings or TStringList counts. When
    // an ancestor's description is not available, its name alone decides.
    for (const ObjectDescription* d = entry.desc.get(); d;) {
        if (isStrings(d->className()))
            return static_cast<ScriptStrings*>(entry.ptr);
        DescriptionPtr up = d->ancestor();
        if (!up)
            return isStrings(d->ancestorName()) ? static_cast<ScriptStrings*>(entry.ptr) : nullptr;
        d = up.get();
    }
    return nullptr;
}

} // namespace qev::script
