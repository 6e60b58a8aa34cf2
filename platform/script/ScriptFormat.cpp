/*
 * Converts script numbers and date values to and from text. One shared FormatSettings object
 * supplies every separator, the date layout and the month and day names, so a change to it shows
 * in all later calls. Picture patterns, date letters and percent specifiers are read character by
 * character, and the result is built in one output string. Date values are day counts with the
 * time of day as the fraction; the calendar helpers at the end split and build them through
 * DayCount. The date formatting and the text parsers below rely on those helpers.
 */
#include "platform/script/ScriptFormat.h"

#include "platform/NumberText.h"
#include "platform/QuotedText.h"

#include "platform/DayCount.h"
#include "platform/script/ScriptMessages.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace qev::script {

// A function-local static, so every conversion in this file reads and changes the same single
// settings object; it is built on its first call.
FormatSettings& formatSettings() {
    static FormatSettings settings;
    return settings;
}

// Replaces every '.', so it must only get texts whose one dot is the decimal point, as
// QString::number writes them.
static QString withDecimalSeparator(QString s) {
    const QChar sep = formatSettings().decimalSeparator;
    if (sep != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), sep);
    return s;
}

// Qt writes "1e+20"; Delphi writes "1E20" and "1E-5".
static QString delphiExponent(QString s) {
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0)
        return s;
    QString mant = s.left(e);
    QString exp = s.mid(e + 1);
    bool neg = exp.startsWith(QLatin1Char('-'));
    if (exp.startsWith(QLatin1Char('+')) || neg)
        exp.remove(0, 1);
    // Strips leading zeros but keeps the last digit, so "e+00" becomes "0" and not an empty
    // exponent.
    while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
        exp.remove(0, 1);
    // Traced: "1.5e-05" gives mant "1.5", neg true and exp "5", so the result is "1.5E-5"; "1e+20"
    // gives "1E20".
    return mant + QLatin1Char('E') + (neg ? QStringLiteral("-") : QString()) + exp;
}

// NaN and infinities get fixed words; any other value is written with 15 significant digits, in
// exponent form outside the fixed range, and always with the configured decimal separator.
QString floatToStr(double v) {
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString s;
    const double a = std::fabs(v);
    // Magnitudes of 1e15 and up, or below 1e-5, switch to exponent form. In fixed form the
    // decimals are 15 minus the integer digit count: 123.456 has floor(log10) = 2, so 3 digits and
    // 12 decimals; 0.001234 has floor(log10) = -3, giving 17 decimals.
    if (a != 0 && (a >= 1e15 || a < 1e-5))
        s = delphiExponent(QString::number(v, 'g', 15));
    else
        s = QString::number(v, 'f',
                            a == 0 ? 0 : std::max(0, 15 - (int(std::floor(std::log10(a))) + 1)));
    // An exponent form keeps its digits; a fixed form loses its trailing zeros.
    if (!s.contains(QLatin1Char('E')))
        s = TrimFixedDecimals(s);
    return withDecimalSeparator(s);
}

// Returns false on failure and leaves out untouched; only on success is out written.
bool strToFloat(const QString& text, double& out) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QChar sep = formatSettings().decimalSeparator;
    if (sep != QLatin1Char('.')) {
        // With ',' as the separator, "1.234,5" is refused as ambiguous, while "1.5" and "1,5" both
        // read as one and a half.
        if (t.contains(sep) && t.contains(QLatin1Char('.')))
            return false;
        t.replace(sep, QLatin1Char('.'));
    }
    // Only digits, dot, signs and e/E may remain, so words such as "INF" or "NAN", hex digits and
    // inner spaces fail here even where the C locale would read them.
    for (QChar c : t) {
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('+') || c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    }
    bool ok = false;
    double v = QLocale::c().toDouble(t, &ok);
    // An overflowing exponent such as "1e999" fails here instead of storing infinity.
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Takes one optional sign, then a '$' or "0x" prefix for base 16, then the digits; out is written
// only on success.
bool strToInt(const QString& text, int64_t& out) {
    QString t = text.trimmed();
    bool neg = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        neg = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return false;
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    // A second sign after the prefix, as in "-$-5", is refused rather than handed to toULongLong.
    if (t.isEmpty() || t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')))
        return false;
    bool ok = false;
    qulonglong u = t.toULongLong(&ok, base);
    // A negative number may reach INT64_MAX + 1, so "-9223372036854775808" is accepted while the
    // same digits without a sign fail.
    if (!ok || u > qulonglong(INT64_MAX) + (neg ? 1 : 0))
        return false;
    // Negation is done in unsigned arithmetic, where 0 - u wraps to the two's-complement pattern;
    // this reaches INT64_MIN without signed overflow.
    out = neg ? int64_t(0 - u) : int64_t(u);
    return true;
}

// ---------------------------------------------------------------- FormatFloat

namespace {
// One ';'-separated section of a formatFloat pattern, parsed by parseSection and applied by
// applySection. Digits, point and grouping are counted, and literal text before and after them is
// kept verbatim.
struct FloatSection {
    QString prefix, suffix;
    int intZeros = 0;   // '0' before the point: minimum integer digits
    int fracZeros = 0;  // '0' after the point: decimals always written
    int fracHashes = 0; // '#' after the point: decimals written when not zero
    bool point = false, thousands = false;
    bool exponent = false, expPlus = false;
    int expDigits = 0;
    bool hasDigits = false;
};

// Walks the pattern once. Text before the first digit character goes to prefix; once the digit run
// ends, every later character goes to suffix, and digit characters there count as literal text.
FloatSection parseSection(const QString& p) {
    FloatSection s;
    bool inDigits = false, afterDigits = false, afterPoint = false;
    for (qsizetype i = 0; i < p.size(); ++i) {
        QChar c = p.at(i);
        // lit is null inside the digit run, so quoted text found there is skipped and not written
        // out.
        QString* lit = afterDigits ? &s.suffix : (inDigits ? nullptr : &s.prefix);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = p.indexOf(c, i + 1);
            if (j < 0)
                j = p.size();
            if (lit)
                *lit += p.mid(i + 1, j - i - 1);
            // Jumps to the closing quote, or to the end when there is none; the loop's ++i then
            // steps past it.
            i = j;
            continue;
        }
        if (!afterDigits && (c == QLatin1Char('0') || c == QLatin1Char('#'))) {
            inDigits = s.hasDigits = true;
            if (afterPoint)
                (c == QLatin1Char('0') ? s.fracZeros : s.fracHashes)++;
            else if (c == QLatin1Char('0'))
                s.intZeros++;
            continue;
        }
        if (!afterDigits && c == QLatin1Char('.')) {
            s.point = afterPoint = inDigits = true;
            continue;
        }
        if (!afterDigits && c == QLatin1Char(',')) {
            s.thousands = true;
            continue;
        }
        // An exponent needs an E directly followed by a sign; a bare 'E' ends the digits and
        // becomes suffix text. The zeros after the sign give the minimum exponent width, so
        // "0.00E+000" sets expDigits 3.
        if (inDigits && !afterDigits && (c == QLatin1Char('E') || c == QLatin1Char('e')) &&
            i + 1 < p.size() &&
            (p.at(i + 1) == QLatin1Char('+') || p.at(i + 1) == QLatin1Char('-'))) {
            s.exponent = true;
            s.expPlus = p.at(i + 1) == QLatin1Char('+');
            i += 2;
            while (i < p.size() && p.at(i) == QLatin1Char('0')) {
                s.expDigits++;
                i++;
            }
            // Steps back over the first non-zero character so that the loop's ++i lands on it and
            // it is read as suffix.
            --i;
            afterDigits = true;
            continue;
        }
        // The first other character after a digit, point or comma ends the digit run; a space in
        // "0.00 kg" starts the suffix " kg".
        if (inDigits)
            afterDigits = true;
        lit = afterDigits ? &s.suffix : &s.prefix;
        *lit += c;
    }
    return s;
}

// Inserts the configured separator wherever the digits still to come are a multiple of three:
// "1234567" becomes "1", sep, "234", sep, "567".
QString groupThousands(const QString& digits) {
    QString out;
    const QChar sep = formatSettings().thousandSeparator;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += sep;
        out += digits.at(i);
    }
    return out;
}

// Formats a non-negative magnitude; callers add any minus sign. A section without digit characters
// gives only its literal text, whatever the value.
QString applySection(const FloatSection& s, double a) // a >= 0
{
    if (!s.hasDigits)
        return s.prefix + s.suffix;
    const int decimals = s.fracZeros + s.fracHashes;
    QString body;
    if (s.exponent) {
        int exp = 0;
        double m = a;
        if (m != 0) {
            // Chooses the exponent that leaves max(1, intZeros) integer digits: 12345 with one
            // integer zero gives floor(log10) = 4, so exp 4 and m 1.2345.
            exp = int(std::floor(std::log10(m))) - (std::max(1, s.intZeros) - 1);
            m = a / std::pow(10.0, exp);
            QString probe = QString::number(m, 'f', decimals);
            // Rounding can carry into one more integer digit: 9.999 with two decimals probes
            // "10.00", which reaches 10, so exp becomes 1 and m 0.9999, written "1.00".
            if (probe.toDouble() >= std::pow(10.0, std::max(1, s.intZeros))) {
                exp++;
                m = a / std::pow(10.0, exp);
            }
        }
        QString mant = QString::number(m, 'f', decimals);
        QString frac;
        qsizetype dot = mant.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            frac = mant.mid(dot + 1);
            mant.truncate(dot);
        }
        // Drops trailing zeros only down to the '0' positions, so '#' decimals show just when not
        // zero; 1.5 with "0.0#" prints 1.5 with one decimal.
        while (frac.size() > s.fracZeros && frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
        QString e = QString::number(std::abs(exp))
                        .rightJustified(std::max(1, s.expDigits), QLatin1Char('0'));
        body = mant + (frac.isEmpty() ? QString() : formatSettings().decimalSeparator + frac) +
               QLatin1Char('E') +
               (exp < 0 ? QStringLiteral("-") : (s.expPlus ? QStringLiteral("+") : QString())) + e;
        return s.prefix + body + s.suffix;
    }
    QString num = QString::number(a, 'f', decimals);
    QString ip = num, frac;
    qsizetype dot = num.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        ip = num.left(dot);
        frac = num.mid(dot + 1);
    }
    while (frac.size() > s.fracZeros && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    // With no '0' before the point, a zero integer part is not written, so 0.5 under "#.##" starts
    // with the decimal separator.
    if (ip == QLatin1String("0") && s.intZeros == 0)
        ip.clear();
    while (ip.size() < s.intZeros)
        ip.prepend(QLatin1Char('0'));
    if (s.thousands)
        ip = groupThousands(ip);
    body = ip;
    if (!frac.isEmpty())
        body += formatSettings().decimalSeparator + frac;
    // A value whose every digit was dropped, as 0 under "#", still prints "0".
    if (body.isEmpty())
        body = QStringLiteral("0");
    return s.prefix + body + s.suffix;
}

} // namespace

// The sections are positive;negative;zero. An empty pattern or a NaN or infinite value falls back
// to floatToStr.
QString formatFloat(const QString& pattern, double v) {
    if (pattern.isEmpty() || !std::isfinite(v))
        return floatToStr(v);
    const QStringList sections = SplitOutsideQuotes(pattern, QLatin1Char(';'));
    FloatSection pos = parseSection(sections.at(0));
    const double a = std::fabs(v);
    // Zero after rounding to the positive section's decimals counts as zero.
    const double rounded = QString::number(a, 'f', pos.fracZeros + pos.fracHashes).toDouble();
    // A zero section applies only when it is present and not empty; it is given the value 0, so it
    // can print its own text.
    if (rounded == 0 && sections.size() >= 3 && !sections.at(2).isEmpty())
        return applySection(parseSection(sections.at(2)), 0);
    // A negative number that rounds to zero takes the positive path with no minus sign, so -0.004
    // under "0.00" prints zero with two decimals.
    if (v < 0 && rounded != 0) {
        if (sections.size() >= 2 && !sections.at(1).isEmpty())
            return applySection(parseSection(sections.at(1)), a);
        // A negative section gets the magnitude and must write its own sign; without one, a minus
        // is put in front of the positive section's text, before its prefix.
        return QLatin1Char('-') + applySection(pos, a);
    }
    return applySection(pos, a);
}

// ------------------------------------------------------------- FormatDateTime

static QString pad(int v, int n) {
    // Widens with leading zeros but never cuts, so pad(2024, 2) keeps all four digits.
    return QString::number(v).rightJustified(n, QLatin1Char('0'));
}

static void appendDateTime(QString& out, const QString& f, double v, int depth);

static void appendDateTime(QString& out, const QString& f, double v, int depth) {
    // The 'c', 't' and five- or six-'d' forms expand the settings' own formats by recursion; past
    // depth 2 nothing more is written, which stops a format that names itself.
    if (depth > 2)
        return;
    int y, mo, d, h, n, s, ms;
    decodeDate(v, y, mo, d);
    decodeTime(v, h, n, s, ms);
    const FormatSettings& fs = formatSettings();
    bool lastWasHour = false;
    // Decided over the whole pattern before the walk, so an 'h' written before the am/pm marker
    // already uses the 12-hour clock.
    bool ampm = f.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                f.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
                f.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        const QChar lc = c.toLower();
        qsizetype run = 1;
        // Counts how many times the same letter repeats, case ignored; each case below decides how
        // much of that run it uses.
        while (i + run < f.size() && f.at(i + run).toLower() == lc)
            run++;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = f.indexOf(c, i + 1);
            if (j < 0)
                j = f.size();
            out += f.mid(i + 1, j - i - 1);
            // An unclosed quote takes the rest of the pattern as literal text.
            i = j + 1;
            continue;
        }
        // An 'a' that starts none of the three markers falls through to the switch and is written
        // as it stands.
        if (lc == QLatin1Char('a')) {
            if (f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
                out += h < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                i += 5;
                continue;
            }
            if (f.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                out += h < 12 ? QStringLiteral("a") : QStringLiteral("p");
                i += 3;
                continue;
            }
            if (f.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
                out += h < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                i += 4;
                continue;
            }
        }
        switch (lc.unicode()) {
        case 'c':
            appendDateTime(out, fs.shortDateFormat, v, depth + 1);
            // A value with no fractional part, such as midnight, gets the date alone.
            if (std::fabs(v - std::trunc(v)) > 0) {
                out += QLatin1Char(' ');
                appendDateTime(out, fs.longTimeFormat, v, depth + 1);
            }
            i += 1;
            continue;
        case 'd':
            // Runs of five and of six or more both expand the short date format, and six or more
            // consume exactly six letters; four and three give the long and short day names.
            if (run >= 6)
                appendDateTime(out, fs.shortDateFormat, v, depth + 1), run = 6;
            else if (run == 5)
                appendDateTime(out, fs.shortDateFormat, v, depth + 1);
            else if (run == 4)
                out += fs.longDayNames.value(dayOfWeek(v) - 1);
            else if (run == 3)
                out += fs.shortDayNames.value(dayOfWeek(v) - 1);
            else
                out += pad(d, int(run));
            i += run;
            lastWasHour = false;
            continue;
        case 'm':
            // An 'm' or 'mm' right after an hour means minutes, as in "hh:mm"; the ':' between
            // them leaves lastWasHour set, and only 'd' or 'm' clear it.
            if (lastWasHour && run <= 2) {
                out += pad(n, int(run));
            } else if (run >= 4) {
                out += fs.longMonthNames.value(mo - 1);
                run = 4;
            } else if (run == 3) {
                out += fs.shortMonthNames.value(mo - 1);
            } else {
                out += pad(mo, int(run));
            }
            i += run;
            lastWasHour = false;
            continue;
        case 'y':
            // One or two 'y' give the last two digits of the year, three or more give four digits.
            out += run <= 2 ? pad(y % 100, 2) : pad(y, 4);
            i += run;
            continue;
        case 'h': {
            int hh = h;
            if (ampm) {
                hh = h % 12;
                if (hh == 0)
                    hh = 12;
            }
            // At most two letters are used, so "hhh" writes "hh" followed by a single 'h' field.
            run = std::min<qsizetype>(run, 2);
            out += pad(hh, int(run));
            i += run;
            lastWasHour = true;
            continue;
        }
        case 'n':
            run = std::min<qsizetype>(run, 2);
            out += pad(n, int(run));
            i += run;
            continue;
        case 's':
            run = std::min<qsizetype>(run, 2);
            out += pad(s, int(run));
            i += run;
            continue;
        case 'z':
            // One or two 'z' write milliseconds without padding; three or more write exactly three
            // digits and consume three letters.
            out += run >= 3 ? pad(ms, 3) : QString::number(ms);
            i += run >= 3 ? 3 : run;
            continue;
        case 't':
            // A single 't' writes hours and minutes through the "hh:nn" pattern; two or more write
            // the long time format and consume two letters.
            if (run >= 2)
                appendDateTime(out, fs.longTimeFormat, v, depth + 1), run = 2;
            else
                appendDateTime(out, QStringLiteral("hh:nn"), v, depth + 1);
            i += run;
            continue;
        // Separators come from the settings, not from the pattern's own characters.
        case '/':
            out += fs.dateSeparator;
            i += 1;
            continue;
        case ':':
            out += fs.timeSeparator;
            i += 1;
            continue;
        default:
            out += c;
            i += 1;
            continue;
        }
    }
}

// An empty pattern means "c": the short date, plus the long time when the value has a time part.
QString formatDateTime(const QString& pattern, double v) {
    QString out;
    appendDateTime(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, v, 0);
    return out;
}

// ---------------------------------------------------------------------- Format

QString formatText(const QString& format, const ValueList& args) {
    QString out;
    // Index of the next argument; an explicit "n:" index moves it, and later specifiers continue
    // from there.
    size_t next = 0;
    // Any reference to a missing argument ends the whole call with an invalid-format error.
    auto arg = [&](size_t k) -> const Value& {
        if (k >= args.size())
            throw ScriptError(msg::invalidFormat(format));
        return args[k].deref();
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (++i >= format.size())
            throw ScriptError(msg::invalidFormat(format));
        if (format.at(i) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        // Reads a '*' (its value from the next argument, clamped to ±100000) or a run of digits
        // capped at 100000; it returns false when neither is there.
        auto number = [&](int& target) -> bool {
            if (i < format.size() && format.at(i) == QLatin1Char('*')) {
                target = int(std::clamp<int64_t>(arg(next++).toInt(), -100000, 100000));
                ++i;
                return true;
            }
            bool any = false;
            target = 0;
            while (i < format.size() && format.at(i).isDigit()) {
                target = std::min(target * 10 + format.at(i).digitValue(), 100000);
                ++i;
                any = true;
            }
            return any;
        };
        int first = 0;
        qsizetype save = i;
        // Digits followed by ':' choose the argument index, as in "%1:s"; without the colon the
        // position is restored and the digits are read again as the width.
        if (number(first) && i < format.size() && format.at(i) == QLatin1Char(':')) {
            next = size_t(first);
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < format.size() && format.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0, prec = -1;
        number(width);
        if (i < format.size() && format.at(i) == QLatin1Char('.')) {
            ++i;
            number(prec);
        }
        if (i >= format.size())
            throw ScriptError(msg::invalidFormat(format));
        const QChar type = format.at(i).toLower();
        const Value& v = arg(next++);
        QString field;
        switch (type.unicode()) {
        case 'd':
        case 'u':
        case 'x': {
            if (v.t == VType::Float || v.t == VType::Date || v.t == VType::Str ||
                v.t == VType::Array || v.t == VType::Set)
                throw ScriptError(msg::invalidFormat(format));
            int64_t n = v.toInt();
            // Only d and u print a minus sign; x writes the 64-bit two's-complement pattern, so -1
            // gives sixteen F digits.
            bool neg = n < 0 && type != QLatin1Char('x');
            // For d the magnitude is -(n + 1) + 1 taken in unsigned arithmetic, which also holds
            // INT64_MIN without signed overflow.
            field = type == QLatin1Char('x')
                        ? QString::number(quint64(n), 16).toUpper()
                        : QString::number(neg ? -(n + 1) + quint64(1) : quint64(n));
            // The precision pads the digits before the sign is added, so "%.4d" on -7 gives
            // "-0007".
            if (prec > 0)
                field = field.rightJustified(prec, QLatin1Char('0'));
            if (neg)
                field.prepend(QLatin1Char('-'));
            break;
        }
        case 's':
            field = v.toString();
            // For strings the precision is a maximum length.
            if (prec >= 0)
                field.truncate(prec);
            break;
        case 'f':
        case 'n':
        case 'm':
        case 'e':
        case 'g': {
            if (!(v.isNumber() || v.isNullOrUnassigned()))
                throw ScriptError(msg::invalidFormat(format));
            double f = v.toFloat();
            if (type == QLatin1Char('e')) {
                // The precision counts significant digits, 15 by default, so one digit fewer goes
                // after the point.
                field = QString::number(f, 'E', prec < 0 ? 14 : std::max(0, prec - 1));
                qsizetype e = field.indexOf(QLatin1Char('E'));
                // The exponent is widened to at least three digits after its sign: 1234.5 under
                // "%.3e" gives 1.23 with exponent "+003".
                QString exp = field.mid(e + 2).rightJustified(3, QLatin1Char('0'));
                field =
                    withDecimalSeparator(field.left(e)) + QLatin1Char('E') + field.at(e + 1) + exp;
            } else if (type == QLatin1Char('g')) {
                // Without a precision this is floatToStr; with one, Qt's 'g' form with that many
                // significant digits and the exponent rewritten in floatToStr's style.
                field = prec < 0
                            ? floatToStr(f)
                            : withDecimalSeparator(delphiExponent(QString::number(f, 'g', prec)));
            } else {
                // Two decimals by default and at most 18; n and m also group the integer part into
                // thousands, and m appends a space and a currency sign.
                const int decimals = prec < 0 ? 2 : std::min(prec, 18);
                QString num = QString::number(std::fabs(f), 'f', decimals);
                QString ip = num, frac;
                qsizetype dot = num.indexOf(QLatin1Char('.'));
                if (dot >= 0) {
                    ip = num.left(dot);
                    frac = num.mid(dot + 1);
                }
                if (type != QLatin1Char('f'))
                    ip = groupThousands(ip);
                field =
                    ip + (frac.isEmpty() ? QString() : formatSettings().decimalSeparator + frac);
                // The minus is added only when the rounded text is not zero, so -0.001 under
                // "%.2f" prints with no sign.
                if (f < 0 && num.toDouble() != 0)
                    field.prepend(QLatin1Char('-'));
                if (type == QLatin1Char('m'))
                    field += QStringLiteral(" €");
            }
            break;
        }
        case 'p':
            // Writes the value's integer as at least eight upper-case hex digits.
            field = QString::number(quint64(v.toInt()), 16)
                        .toUpper()
                        .rightJustified(8, QLatin1Char('0'));
            break;
        default:
            throw ScriptError(msg::invalidFormat(format));
        }
        // Pads with spaces to the width, on the right when '-' was given; a longer field is never
        // cut.
        if (field.size() < width)
            field = left ? field.leftJustified(width) : field.rightJustified(width);
        out += field;
    }
    return out;
}

// ------------------------------------------------------------------- Calendar

bool encodeDate(int y, int m, int d, double& out) {
    // The month and day are checked before the day is built; an invalid date returns false and
    // leaves out unwritten.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > QDate(y, m, 1).daysInMonth())
        return false;
    out = qev::DayCountOfDate(QDate(y, m, d));
    return true;
}

void decodeDate(double v, int& y, int& m, int& d) {
    QDate date;
    QTime time;
    // When the value cannot be split into a date, every field is set to 0; incMonth checks year 0
    // to tell this case.
    if (!qev::SplitDayCount(v, date, time)) {
        y = m = d = 0;
        return;
    }
    y = date.year();
    m = date.month();
    d = date.day();
}

bool encodeTime(int h, int n, int s, int ms, double& out) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        return false;
    // A fraction of a day: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    out = (((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / 86400000.0;
    return true;
}

void decodeTime(double v, int& h, int& n, int& s, int& ms) {
    QDate date;
    QTime t;
    if (!qev::SplitDayCount(v, date, t)) {
        h = n = s = ms = 0;
        return;
    }
    h = t.hour();
    n = t.minute();
    s = t.second();
    ms = t.msec();
}

double incMonth(double v, int months) {
    int y, m, d;
    decodeDate(v, y, m, d);
    if (y == 0)
        return v;
    // Works on a running month count: January 2024 plus 13 gives 2024 * 12 + 0 + 13, which is
    // February 2025.
    int64_t total = int64_t(y) * 12 + (m - 1) + months;
    int64_t ny = total / 12;
    int nm = int(total % 12) + 1;
    // A result outside years 1 to 9999 returns the value unchanged rather than failing.
    if (ny < 1 || ny > 9999)
        return v;
    // The day is clamped to the new month's length, so 31 January plus one month gives the last
    // day of February.
    int nd = std::min(d, QDate(int(ny), nm, 1).daysInMonth());
    double date;
    encodeDate(int(ny), nm, nd, date);
    double frac = std::fabs(v - std::trunc(v));
    // The time part is carried over as a magnitude: added to a date at or after day 0, subtracted
    // from one before it.
    return date >= 0 ? date + frac : date - frac;
}

int dayOfWeek(double v) {
    int64_t days = int64_t(std::floor(v));
    // floor sends a negative fraction to the day before, and the double modulo keeps the result in
    // 1..7 for negative days: day -1 gives 6.
    return int(((days - 1) % 7 + 7) % 7) + 1;
}

static bool parseDatePart(const QString& text, double& out) {
    // Exactly three integer fields split on '/', '-' or '.'; a time or any other text makes it
    // fail.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[/\\-.]")));
    if (parts.size() != 3)
        return false;
    int vals[3];
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        vals[k] = parts[k].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    // Order of day, month and year as in the short date format.
    const QString f = formatSettings().shortDateFormat.toLower();
    // Ranks the positions of d, m and y in the short date format to learn which field holds which
    // part: "yyyy-mm-dd" puts the year first and the day third.
    const qsizetype pd = f.indexOf(QLatin1Char('d')), pm = f.indexOf(QLatin1Char('m')),
                    py = f.indexOf(QLatin1Char('y'));
    int order[3] = {0, 1, 2}; // positions of d, m, y
    int rank[3] = {int(pd), int(pm), int(py)};
    for (int k = 0; k < 3; ++k) {
        int r = 0;
        for (int j = 0; j < 3; ++j)
            if (rank[j] < rank[k])
                r++;
        order[k] = r;
    }
    int y = vals[order[2]];
    // Two-digit years pivot at 50: 49 becomes 2049, while 50 becomes 1950.
    if (y < 100)
        y += y < 50 ? 2000 : 1900;
    return encodeDate(y, vals[order[1]], vals[order[0]], out);
}

bool strToDate(const QString& text, double& out) {
    return parseDatePart(text.trimmed(), out);
}

bool strToDateTime(const QString& text, double& out) {
    const QString t = text.trimmed();
    const qsizetype sp = t.indexOf(QLatin1Char(' '));
    double date = 0;
    if (!parseDatePart(sp < 0 ? t : t.left(sp), date))
        return false;
    double time = 0;
    if (sp >= 0) {
        // The text after the first space must be hours and minutes, with optional seconds;
        // milliseconds are always zero.
        const QStringList hm = t.mid(sp + 1).trimmed().split(QLatin1Char(':'));
        if (hm.size() < 2 || hm.size() > 3)
            return false;
        int v[3] = {0, 0, 0};
        for (qsizetype k = 0; k < hm.size(); ++k) {
            bool ok = false;
            v[k] = hm[k].toInt(&ok);
            if (!ok)
                return false;
        }
        if (!encodeTime(v[0], v[1], v[2], 0, time))
            return false;
    }
    // The time is joined by the same sign rule as in incMonth: added at or after day 0, subtracted
    // before it.
    out = date >= 0 ? date + time : date - time;
    return true;
}

} // namespace qev::script
