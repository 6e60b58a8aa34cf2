/*
 * Turns a server answer into report datasets. The answer is split at the dataset, row and value
 * separators into named chunks; each chunk's first row is its header. Each chunk is written as a
 * delimited data file, together with its Schema.ini section, either to a folder or to in-memory
 * maps. It then becomes a MemoryDataSet whose column types are read from Schema.ini or inferred
 * from the shown texts, and each detail is linked to the master by column position. load() handles
 * chunks in answer order, so a detail can only link when the master chunk came before it; datasets
 * the answer lacks are then created empty. A rough SQL select-list reader supplies aliases and
 * guessed types for design-time datasets.
 */
#include "reports/uCommonReportFunctions.h"

#include "platform/QuotedText.h"
#include "platform/Windows1252.h"
#include "platform/report/Report.h"
#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <charconv>
#include <optional>
#include <stdexcept>

namespace qev::reports {

namespace {

// Splits an answer into result sets. Inside each set, kRowSeparator splits rows (the first row is
// the header) and kValueSeparator splits a row into values.
const QString kDataSetSeparator = QStringLiteral("#DATASET#");
const QString kRowSeparator = QStringLiteral("#ROW#");
const QString kValueSeparator = QStringLiteral("#COLUMN#");
// There is one section per data file, headed by "[" + name + ".txt]". It describes that file's
// format and columns.
const QString kSchemaIni = QStringLiteral("Schema.ini");
// Where a line break inside a value waits in the data files: the files hold
// one record per line.
constexpr QChar kLineFeedMark = QChar(0xA8);
// The dataset a detail's second column is matched against: its fourth.
constexpr int kDetailKeyColumn = 1;
// Both are zero-based field indexes. LinkDetailByPosition links only when the master has at least
// four fields and the detail at least two.
constexpr int kMasterKeyColumn = 3;

// mkpath also creates missing parents and succeeds when the folder already exists. The folder is
// returned unchanged so calls can be chained, as GetReportFolder does.
QString CreatedFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("No es posible crear la carpeta %1").arg(folder).toStdString());
    return folder;
}

// A value as the report sees it.
QString ReportValue(QStringView raw) {
    // The order matters. Carriage returns become blanks before line feeds become carriage returns.
    // Otherwise the CR that a line feed turns into would be blanked too, and the line break would
    // be lost.
    QString value = raw.toString();
    value.replace(QLatin1Char('"'), QLatin1Char('\''));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return value;
}

// Empty pieces are kept. A row ending in the value separator therefore yields a trailing empty
// value, and "a", "b", "" come from "a#COLUMN#b#COLUMN#".
QStringList RowValues(QStringView row) {
    QStringList values;
    for (const QStringView value : row.split(kValueSeparator))
        values.append(ReportValue(value));
    return values;
}

// These are the characters that can continue an SQL name. They keep WordAt from matching "FROM"
// inside "XFROM" or "FROM_DATE".
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') ||
           c == QLatin1Char('@') || c == QLatin1Char('#');
}

// Whether word (upper case) stands at i of text as a word of its own.
bool WordAt(const QString& text, qsizetype i, QLatin1StringView word) {
    // Checked first so that the slice below never runs past the end of text.
    if (i + word.size() > text.size())
        return false;
    if (i > 0 && IsNameChar(text[i - 1]))
        return false;
    const qsizetype end = i + word.size();
    if (end < text.size() && IsNameChar(text[end]))
        return false;
    return QStringView(text).mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Walks text outside quoted texts and names (' " [ ` ) keeping the
// parenthesis depth; visit(i) is called at every other character at depth 0
// and answers whether to stop there. Answers where it stopped, or the length.
template <class Visit>
qsizetype ScanOuter(const QString& text, Visit&& visit) {
    // A ')' without a matching '(' clamps depth at zero instead of going negative. Later top-level
    // characters are therefore still visited.
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        QChar close;
        if (c == QLatin1Char('\''))
            close = QLatin1Char('\'');
        else if (c == QLatin1Char('"'))
            close = QLatin1Char('"');
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        else if (c == QLatin1Char('`'))
            close = QLatin1Char('`');
        // A quote or opening bracket skips to its closing mate. Nothing between them, the
        // delimiters included, reaches visit.
        if (!close.isNull()) {
            const qsizetype end = text.indexOf(close, i + 1);
            // An unclosed quote ends the walk as if nothing had stopped it, so callers see "not
            // found".
            if (end < 0)
                return text.size();
            i = end;
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            depth = std::max(0, depth - 1);
        else if (depth == 0 && visit(i))
            return i;
    }
    return text.size();
}

// Strips one pair of matching delimiters only. Single quotes are kept, so 'x' stays as written. A
// lone character is too short to count as a pair.
QString Unquoted(QString alias) {
    if (alias.size() >= 2) {
        const QChar first = alias.front();
        const QChar last = alias.back();
        if ((first == QLatin1Char('"') && last == QLatin1Char('"')) ||
            (first == QLatin1Char('[') && last == QLatin1Char(']')) ||
            (first == QLatin1Char('`') && last == QLatin1Char('`')))
            alias = alias.mid(1, alias.size() - 2);
    }
    return alias;
}

// Every line, the last included, ends in CRLF. ReadSchemaLines drops the resulting trailing empty
// line on the next read.
QString JoinLines(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void ShowPlain(const QString& text) {
    MyMessageBox(text, QStringLiteral("Qevtrak"), MB_OK);
}

} // namespace

// TixColumn(3) gives "TIXCOL_3". Numbers are 1-based.
QString TixColumn(int n) {
    return QStringLiteral("TIXCOL_") + QString::number(n);
}

QString TixColumnList() {
    // The same for every dataset of every run: made once.
    static const QString list = [] {
        // Gives TIXCOL_1 up to TIXCOL_<kTixColumns>, joined without a trailing separator.
        QStringList names;
        for (int n = 1; n <= kTixColumns; ++n)
            names.append(TixColumn(n));
        return names.join(kColumnSeparator);
    }();
    return list;
}

// This is the name under which attachTo and detachFrom register a dataset in the report.
QString ReportDataSetName(const QString& name) {
    return QStringLiteral("frx") + name;
}

// The result ends in "/", so callers append names directly. GetReportFolder adds "REP/" this way.
QString GetReportBaseFolder() {
    const QString cache = GetSpecialFolderPath(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        throw std::runtime_error("No es posible obtener la ruta a \"Mis Documentos\".");
    return CreatedFolder(QDir(cache).filePath(QStringLiteral("QEVTRAK")) + QLatin1Char('/'));
}

QString GetReportFolder() {
    return CreatedFolder(GetReportBaseFolder() + QStringLiteral("REP/"));
}

// Drops only one trailing empty piece, so "a;b;" gives two names while inner empties such as
// "a;;b" stay. Empty text gives none rather than one empty name.
QStringList SplitColumnList(const QString& text, const QString& separator) {
    if (text.isEmpty())
        return {};
    QStringList pieces = text.split(separator);
    if (pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

std::vector<QueryColumn> GetSelectColumns(const QString& sql) {
    // Tabs and line breaks become blanks. Below, an alias is found only as " AS " with a single
    // blank on each side.
    QString text = sql;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));

    qsizetype select = -1;
    // Finds the first top-level SELECT. A SELECT inside parentheses or quotes, such as a subquery,
    // is never visited.
    ScanOuter(text, [&](qsizetype i) {
        if (WordAt(text, i, QLatin1StringView("SELECT")))
            select = i;
        return select >= 0;
    });
    if (select < 0)
        return {};
    // 6 is the length of "SELECT".
    const qsizetype listStart = select + 6;
    // With no top-level FROM, from is the text length, so the list runs to the end of the
    // statement.
    const qsizetype from = ScanOuter(text, [&](qsizetype i) {
        return i >= listStart && WordAt(text, i, QLatin1StringView("FROM"));
    });
    const QString list = text.mid(listStart, std::max<qsizetype>(0, from - listStart));

    std::vector<QueryColumn> columns;
    // Moves past each top-level comma, so the expression of an alias runs from the last comma up
    // to its " AS ".
    qsizetype item = 0; // where the expression being read starts
    ScanOuter(list, [&](qsizetype i) {
        if (list[i] == QLatin1Char(','))
            item = i + 1;
        // Only an explicit " AS " makes a column. "a.x Name" without AS yields nothing. Example:
        // "a.x AS Name, COUNT(*) AS Total" gives ("Name", String) and ("Total", Integer).
        if (list[i] == QLatin1Char(' ') && WordAt(list, i + 1, QLatin1StringView("AS")) &&
            i + 3 < list.size() && list[i + 3] == QLatin1Char(' ')) {
            const qsizetype start = i + 4;
            // The alias ends at the next comma outside quotes and parentheses.
            qsizetype end = list.size();
            const QString rest = list.mid(start);
            // With no further comma, the scan returns rest's length, so the alias runs to the end
            // of the list.
            const qsizetype comma =
                ScanOuter(rest, [&](qsizetype j) { return rest[j] == QLatin1Char(','); });
            end = start + comma;
            // Blanks inside the quotes are dropped too: the alias is a column
            // name of "Schema.ini", where a blank ends the name.
            const QString alias = Unquoted(list.mid(start, end - start).trimmed()).trimmed();
            // An empty alias such as " AS ''" is skipped.
            if (!alias.isEmpty())
                columns.push_back({alias, SelectExpressionType(list.mid(item, i - item))});
        }
        return false;
    });
    return columns;
}

// The aliases are in select-list order.
QStringList GetSelectAliases(const QString& sql) {
    QStringList aliases;
    for (const QueryColumn& c : GetSelectColumns(sql))
        aliases.append(c.name);
    return aliases;
}

report::FieldType SelectExpressionType(const QString& expression) {
    using report::FieldType;
    // Whether text is one pair of parentheses and what they hold.
    const auto enclosed = [](const QString& text) {
        // Applies only when nothing lies at depth 0 outside the outer pair. "(a)+(b)" fails at
        // '+', while "(a)" passes because parentheses themselves are never visited.
        return text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')')) &&
               ScanOuter(text, [](qsizetype) { return true; }) == text.size();
    };
    QString e = expression.trimmed();
    // Peels nested wrappers, so "((42))" is read as "42" and typed Integer.
    while (enclosed(e))
        e = e.mid(1, e.size() - 2).trimmed();
    // Twelve digits at most, matching kMaxIntegerDigits used when reading shown values. Longer
    // literals are left as text.
    static const QRegularExpression integer(QStringLiteral("^-?\\d{1,12}$"));
    static const QRegularExpression decimal(QStringLiteral("^-?\\d+\\.\\d+$"));
    if (integer.match(e).hasMatch())
        return FieldType::Integer;
    if (decimal.match(e).hasMatch())
        return FieldType::Float;
    // A call: its name, and its arguments split at the commas outside
    // parentheses and quotes.
    static const QRegularExpression call(QStringLiteral("^([A-Za-z_]+)\\s*(\\(.*\\))$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = call.match(e);
    // The argument list must be one pair of parentheses. "ABS(x) + ABS(y)" is therefore String,
    // because "(x) + ABS(y)" is not enclosed.
    if (!m.hasMatch() || !enclosed(m.captured(2)))
        return FieldType::String;
    const QString name = m.captured(1).toUpper();
    const QString inside = m.captured(2).mid(1, m.capturedLength(2) - 2);
    QStringList arguments;
    qsizetype from = 0;
    ScanOuter(inside, [&](qsizetype i) {
        if (inside[i] == QLatin1Char(',')) {
            arguments << inside.mid(from, i - from).trimmed();
            from = i + 1;
        }
        return false;
    });
    // The last argument is always added, even when empty. An empty call like "MIN()" still has one
    // argument, so arguments.front() exists below.
    arguments << inside.mid(from).trimmed();
    // What a cast or a conversion asks for: a number of either kind.
    const auto numberType = [](QString type) {
        // Keeps only the type word. "DECIMAL(10,2)" is read as "DECIMAL", giving Float, and
        // "VARCHAR(20)" gives String.
        type = type.section(QLatin1Char('('), 0, 0).trimmed().toUpper();
        static const QStringList integers{"INT", "INTEGER", "BIGINT", "SMALLINT", "TINYINT"};
        static const QStringList decimals{"FLOAT",   "REAL",  "DOUBLE",    "DECIMAL",
                                          "NUMERIC", "MONEY", "SMALLMONEY"};
        return integers.contains(type)   ? FieldType::Integer
               : decimals.contains(type) ? FieldType::Float
                                         : FieldType::String;
    };
    static const QStringList counts{"COUNT",      "COUNT_BIG", "LEN",      "LENGTH",
                                    "DATALENGTH", "CHARINDEX", "DATEDIFF", "DATEPART",
                                    "YEAR",       "MONTH",     "DAY"};
    static const QStringList amounts{"SUM", "AVG", "ROUND", "ABS", "FLOOR", "CEILING"};
    // Counting and date-part functions give integers. The amount functions below give Float even
    // on integer arguments.
    if (counts.contains(name))
        return FieldType::Integer;
    if (amounts.contains(name))
        return FieldType::Float;
    // Of the type of their first argument.
    if (name == QLatin1String("MIN") || name == QLatin1String("MAX") ||
        name == QLatin1String("ISNULL") || name == QLatin1String("COALESCE") ||
        name == QLatin1String("IFNULL"))
        return SelectExpressionType(arguments.front());
    // "CAST(x AS DECIMAL(10,2))" finds the last top-level AS inside the parentheses. The 2 skips
    // the word "AS" itself, so numberType reads " DECIMAL(10,2)" and answers Float.
    if (name == QLatin1String("CAST") || name == QLatin1String("TRY_CAST")) {
        // The type after the last " AS " outside quotes and parentheses.
        qsizetype as = -1;
        ScanOuter(inside, [&](qsizetype i) {
            if (WordAt(inside, i, QLatin1StringView("AS")))
                as = i;
            return false;
        });
        return as < 0 ? FieldType::String : numberType(inside.mid(as + 2));
    }
    // The first argument of CONVERT is the target type. A single argument cannot say one, so it
    // falls back to String.
    if (name == QLatin1String("CONVERT") || name == QLatin1String("TRY_CONVERT"))
        return arguments.size() >= 2 ? numberType(arguments.front()) : FieldType::String;
    return FieldType::String;
}

// ---- Schema.ini

QStringList SchemaIniSection(const QString& name, const QString& columnList) {
    // These header lines are the same in every section. The column lines follow them.
    QStringList lines{QLatin1Char('[') + name + QStringLiteral(".txt]"),
                      QStringLiteral("Format=Delimited(§)"), QStringLiteral("ColNameHeader=True"),
                      QStringLiteral("MaxScanRows=0"), QStringLiteral("CharacterSet=ANSI")};
    // Given a column list, every column is a Memo named by its entry. An empty entry takes its own
    // ColN name, so entries "Name", "", "Total" give Col1=Name, Col2=Col2, Col3=Total.
    const QStringList columns = SplitColumnList(columnList, kColumnSeparator);
    if (!columns.isEmpty()) {
        for (int n = 1; n <= columns.size(); ++n) {
            const QString& entry = columns[n - 1];
            const QString col = QStringLiteral("Col") + QString::number(n);
            lines.append(col + QLatin1Char('=') + (entry.isEmpty() ? col : entry) +
                         QStringLiteral(" Memo"));
        }
        return lines;
    }
    // The same lines in every section: made once.
    static const QStringList tixLines = [] {
        QStringList tix;
        for (int n = 1; n <= kTixColumns; ++n) {
            // Columns 1–4 are Text Width 255, the middle ones Memo, and the last integer.
            // SchemaColumnOf upper-cases the type word, so " integer" reads back as Integer.
            const QString type = n <= 4            ? QStringLiteral(" Text Width 255")
                                 : n < kTixColumns ? QStringLiteral(" Memo")
                                                   : QStringLiteral(" integer");
            tix.append(QStringLiteral("Col") + QString::number(n) + QLatin1Char('=') +
                       TixColumn(n) + type);
        }
        return tix;
    }();
    lines.append(tixLines);
    return lines;
}

// The result of remove is ignored, so a missing file is not an error.
void DeleteSchemaIni(const QString& folder) {
    QFile::remove(QDir(folder).filePath(kSchemaIni));
}

namespace {

// A missing or unreadable file gives no lines, so sections are added to a fresh list. Trailing
// empties are dropped so that JoinLines does not add one more blank line on each rewrite.
QStringList ReadSchemaLines(const QString& folder) {
    QFile file(QDir(folder).filePath(kSchemaIni));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = FromWindows1252(file.readAll()).split(QStringLiteral("\r\n"));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Adds the section of name + ".txt" to the lines unless they hold one; true
// when it added it.
bool AddSchemaSection(QStringList& lines, const QString& name, const QString& columnList) {
    // An existing section is never replaced. A later call for the same name with other columns
    // leaves the file as it was.
    if (lines.contains(QLatin1Char('[') + name + QStringLiteral(".txt]")))
        return false;
    lines.append(SchemaIniSection(name, columnList));
    return true;
}

// The column a "ColN=" line of a section gives; none when the line is none.
std::optional<SchemaColumn> SchemaColumnOf(const QString& line) {
    // Every key starting with "Col" passes this test. "ColNameHeader=True" is only rejected below,
    // because "NameHeader" is not a number.
    if (!line.startsWith(QLatin1StringView("Col"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    bool isNumber = false;
    [[maybe_unused]] const int number = QStringView(line).mid(3, eq - 3).toInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    const QString definition = line.mid(eq + 1);
    // The name runs to the blank before the type word (and a text's width).
    static const QHash<QString, report::FieldType> kTypes{
        {QStringLiteral("TEXT"), report::FieldType::String},
        {QStringLiteral("MEMO"), report::FieldType::String},
        {QStringLiteral("CHAR"), report::FieldType::String},
        {QStringLiteral("INTEGER"), report::FieldType::Integer},
        {QStringLiteral("LONG"), report::FieldType::Integer},
        {QStringLiteral("SHORT"), report::FieldType::Integer},
        {QStringLiteral("BYTE"), report::FieldType::Integer},
        {QStringLiteral("DOUBLE"), report::FieldType::Float},
        {QStringLiteral("SINGLE"), report::FieldType::Float},
        {QStringLiteral("FLOAT"), report::FieldType::Float},
        {QStringLiteral("CURRENCY"), report::FieldType::Currency},
        {QStringLiteral("DATE"), report::FieldType::Date},
        {QStringLiteral("DATETIME"), report::FieldType::DateTime},
        {QStringLiteral("BIT"), report::FieldType::Boolean}};
    // By default the whole definition is the name, typed String. This is what remains when no
    // known type word ends the line.
    SchemaColumn column{definition, report::FieldType::String};
    QStringView rest = definition;
    // A text's width ends the line: " Width " and its digits.
    qsizetype digits = rest.size();
    while (digits > 0 && rest[digits - 1] >= QLatin1Char('0') &&
           rest[digits - 1] <= QLatin1Char('9'))
        --digits;
    const QLatin1StringView width(" Width ");
    if (digits < rest.size() && digits >= width.size() &&
        rest.mid(digits - width.size(), width.size()).compare(width, Qt::CaseInsensitive) == 0)
        rest.truncate(digits - width.size());
    const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '));
    // The name is everything before the last blank, so "My Col Memo" gives the name "My Col".
    if (blank > 0) {
        const auto type = kTypes.constFind(rest.mid(blank + 1).toString().toUpper());
        if (type != kTypes.constEnd()) {
            column.name = rest.left(blank).toString();
            column.type = *type;
        }
    }
    return column;
}

std::vector<SchemaColumn> SchemaColumnsOf(const QStringList& lines, const QString& name) {
    qsizetype at = lines.indexOf(QLatin1Char('[') + name + QStringLiteral(".txt]"));
    if (at < 0)
        return {};
    // Most sections are the 50 TIXCOL columns, written alike for every
    // dataset of every run: read once, and known again by their lines.
    static const QStringList tixSection = SchemaIniSection(QString(), QString());
    static const std::vector<SchemaColumn> tixColumns = [] {
        std::vector<SchemaColumn> tix;
        for (const QString& line : tixSection)
            if (const std::optional<SchemaColumn> column = SchemaColumnOf(line))
                tix.push_back(*column);
        return tix;
    }();
    // A section counts as the shared one only if it ends where the TIXCOL lines end, at the next
    // "[" line or the end of the file. A longer section is read line by line.
    const qsizetype end = at + tixSection.size();
    if (end <= lines.size() && (end == lines.size() || lines[end].startsWith(QLatin1Char('['))) &&
        std::equal(tixSection.begin() + 1, tixSection.end(), lines.begin() + at + 1))
        return tixColumns;
    std::vector<SchemaColumn> columns;
    // Reads up to the next section header. The Format, ColNameHeader and other keys give no column
    // and are skipped.
    for (++at; at < lines.size() && !lines[at].startsWith(QLatin1Char('[')); ++at)
        if (const std::optional<SchemaColumn> column = SchemaColumnOf(lines[at]))
            columns.push_back(*column);
    return columns;
}

} // namespace

// Answers true without touching the file when the section is already there. Otherwise the whole
// file is rewritten with the new section at its end.
bool WriteSchemaIni(const QString& folder, const QString& name, const QString& columnList,
                    QString* error) {
    QStringList lines = ReadSchemaLines(folder);
    if (!AddSchemaSection(lines, name, columnList))
        return true;
    return SaveAnsiTextToFile(QDir(folder).filePath(kSchemaIni), JoinLines(lines), error);
}

std::vector<SchemaColumn> ReadSchemaColumns(const QString& folder, const QString& name) {
    return SchemaColumnsOf(ReadSchemaLines(folder), name);
}

// ---- Types of values

namespace {

using report::FieldType;

// ASCII digits only, unlike QChar::isDigit, so other scripts' digits never count as numbers or
// dates.
bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The number of minDigits to maxDigits digits at i (i moves past them); -1
// when there are fewer.
int DigitsAt(QStringView s, qsizetype& i, int minDigits, int maxDigits) {
    // i has already moved past the digits read even when too few were found and -1 is returned.
    int value = 0, n = 0;
    while (i < s.size() && n < maxDigits && IsDigit(s[i])) {
        value = value * 10 + (s[i].unicode() - '0');
        ++i;
        ++n;
    }
    return n >= minDigits ? value : -1;
}

// Longer runs of digits are identifiers (an IMEI has 15), not quantities.
constexpr int kMaxIntegerDigits = 12;

// An optional minus, digits without a leading zero (a lone 0 aside), and
// decimals after "." or ",".
ShownValue ReadNumber(QStringView s) {
    // "007" and "-" are rejected and a lone "0" is accepted. "0,25" reads as Float 0.25.
    qsizetype i = s.startsWith(QLatin1Char('-')) ? 1 : 0;
    const qsizetype start = i;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    const qsizetype digits = i - start;
    if (digits == 0 || (digits > 1 && s[start] == QLatin1Char('0')))
        return {};
    if (i == s.size()) {
        // Thirteen or more digits are not a number, so the text stays a String.
        if (digits > kMaxIntegerDigits)
            return {};
        // The whole text, minus sign included, is parsed. At most twelve digits always fit a long
        // long.
        return {FieldType::Integer, s.toLongLong()};
    }
    if (s[i] != QLatin1Char('.') && s[i] != QLatin1Char(','))
        return {};
    const qsizetype decimals = ++i;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    // Needs at least one decimal and nothing after them, so "12." and "12.5x" are not numbers.
    // "12.5.2026" then falls through to the date reader.
    if (i == decimals || i != s.size())
        return {};
    // Read whatever the locale, from a copy with "." before the decimals.
    char buffer[64];
    // Texts that do not fit the buffer are not read as numbers. Every character copied is an ASCII
    // digit, sign or point.
    if (s.size() >= qsizetype(sizeof buffer))
        return {};
    for (qsizetype k = 0; k < s.size(); ++k)
        buffer[k] = s[k] == QLatin1Char(',') ? '.' : char(s[k].unicode());
    double value = 0;
    std::from_chars(buffer, buffer + s.size(), value);
    return {FieldType::Float, value};
}

// "13/12/2026", "13-12-2026", "13.12.2026" or "2026-12-13" at the start of
// s; i moves past it.
QDate DateAt(QStringView s, qsizetype& i) {
    // Reads from the start of s. i changes only when a valid date was read.
    qsizetype j = 0;
    const int first = DigitsAt(s, j, 1, 4);
    if (first < 0 || j >= s.size())
        return {};
    const QChar sep = s[j];
    if (sep != QLatin1Char('/') && sep != QLatin1Char('-') && sep != QLatin1Char('.'))
        return {};
    // Four leading digits mean year-first. Three, or five or more, are rejected because day-first
    // allows one or two.
    const bool yearFirst = j == 4;
    if (!yearFirst && j > 2)
        return {};
    ++j;
    const int second = DigitsAt(s, j, yearFirst ? 2 : 1, 2);
    if (second < 0 || j >= s.size() || s[j] != sep)
        return {};
    ++j;
    // Year-first needs a two-digit day. Day-first needs a four-digit year, so "1/2/26" is no date.
    // "13/12/2026" gives QDate(2026, 12, 13).
    const int third = DigitsAt(s, j, yearFirst ? 2 : 4, yearFirst ? 2 : 4);
    if (third < 0)
        return {};
    const QDate date = yearFirst ? QDate(first, second, third) : QDate(third, second, first);
    // A date such as 31/02/2026 is invalid, so it is returned with i unchanged.
    if (date.isValid())
        i = j;
    return date;
}

// "10:30", "10:30:15" or "10:30:15.250" at i of s; i moves past it.
QTime TimeAt(QStringView s, qsizetype& i) {
    qsizetype j = i;
    const int h = DigitsAt(s, j, 1, 2);
    // Minutes need exactly two digits, so "10:5" is no time.
    if (h < 0 || j >= s.size() || s[j] != QLatin1Char(':'))
        return {};
    ++j;
    const int m = DigitsAt(s, j, 2, 2);
    int sec = 0, ms = 0;
    if (m >= 0 && j < s.size() && s[j] == QLatin1Char(':')) {
        ++j;
        sec = DigitsAt(s, j, 2, 2);
        // A fraction is read only when a digit could follow the separator. "10:30:15." then leaves
        // the point unread, and the caller rejects it as trailing text.
        if (sec >= 0 && j + 1 < s.size() &&
            (s[j] == QLatin1Char('.') || s[j] == QLatin1Char(','))) {
            ++j;
            const qsizetype from = j;
            // The fraction is scaled to milliseconds. ".25" reads 25 from two digits and is
            // multiplied once, giving 250, while ".5" gives 500.
            ms = DigitsAt(s, j, 1, 3);
            for (qsizetype k = j - from; k < 3; ++k)
                ms *= 10;
        }
    }
    const QTime time(h, m, sec, ms);
    // A failed minutes, seconds or fraction read shows as -1. "25:00" is rejected by QTime itself.
    if (m < 0 || sec < 0 || ms < 0 || !time.isValid())
        return {};
    i = j;
    return time;
}

// Without a date, the whole text must be a time: "10:30" gives Time.
ShownValue ReadDateOrTime(QStringView s) {
    qsizetype i = 0;
    const QDate date = DateAt(s, i);
    if (!date.isValid()) {
        const QTime time = TimeAt(s, i);
        if (time.isValid() && i == s.size())
            return {FieldType::Time, time};
        return {};
    }
    if (i == s.size())
        return {FieldType::Date, date};
    // A date and a time may be joined by a blank, "T" or a comma, as in "13/12/2026 10:30" or
    // "2026-12-13T10:30:15".
    if (s[i] != QLatin1Char(' ') && s[i] != QLatin1Char('T') && s[i] != QLatin1Char(','))
        return {};
    ++i;
    const QTime time = TimeAt(s, i);
    if (!time.isValid() || i != s.size())
        return {};
    // Kept as the wall-clock time written (no zone to shift it by, and quick
    // to take apart again).
    return {FieldType::DateTime, QDateTime(date, time, Qt::UTC)};
}

// One currency sign before or after the number, with blanks between allowed. "€ 12,50" gives
// Currency 12.5, and a lone sign is too short to count.
ShownValue ReadAmount(QStringView s) {
    static const QString kSigns = QStringLiteral("€$");
    QStringView number;
    if (s.size() > 1 && kSigns.contains(s.front()))
        number = s.mid(1).trimmed();
    else if (s.size() > 1 && kSigns.contains(s.back()))
        number = s.chopped(1).trimmed();
    else
        return {};
    ShownValue v = ReadNumber(number);
    if (v.type == FieldType::String)
        return {};
    return {FieldType::Currency, v.value.toDouble()};
}

// The type two texts of one column share; String when none.
FieldType Together(FieldType a, FieldType b) {
    // Numbers join into the widest kind: Integer with Float gives Float, and either with Currency
    // gives Currency. A Date with a DateTime gives DateTime. Any other pair, such as Time with
    // Date or Boolean with Integer, gives String.
    if (a == b)
        return a;
    const auto numeric = [](FieldType t) {
        return t == FieldType::Integer || t == FieldType::Float || t == FieldType::Currency;
    };
    if (numeric(a) && numeric(b))
        return a == FieldType::Currency || b == FieldType::Currency ? FieldType::Currency
                                                                    : FieldType::Float;
    const auto dated = [](FieldType t) { return t == FieldType::Date || t == FieldType::DateTime; };
    if (dated(a) && dated(b))
        return FieldType::DateTime;
    return FieldType::String;
}

} // namespace

// The trimmed text is read, but a String result keeps the original text, blanks included. Readers
// are tried in order: number, date or time, amount, then the words true and false.
ShownValue ReadShownValue(const QString& text) {
    const QStringView s = QStringView(text).trimmed();
    if (s.isEmpty())
        return {FieldType::String, text};
    ShownValue v;
    const QChar c = s.front();
    if (IsDigit(c) || c == QLatin1Char('-')) {
        v = ReadNumber(s);
        if (v.type == FieldType::String)
            v = ReadDateOrTime(s);
    }
    if (v.type == FieldType::String)
        v = ReadAmount(s);
    if (v.type == FieldType::String) {
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return {FieldType::Boolean, true};
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return {FieldType::Boolean, false};
        return {FieldType::String, text};
    }
    return v;
}

namespace {

// A shown value as a value of the type; null when it is not one.
QVariant InType(const ShownValue& v, FieldType type) {
    // Converts only toward a wider type: Integer, Float and Currency values become a double for
    // Float or Currency columns. A Date becomes a DateTime at midnight UTC. Every other mismatch
    // gives null.
    if (v.type == FieldType::String)
        return QVariant();
    switch (type) {
    case FieldType::Integer:
        return v.type == FieldType::Integer ? v.value : QVariant();
    case FieldType::Float:
    case FieldType::Currency:
        return Together(v.type, FieldType::Float) != FieldType::String
                   ? QVariant(v.value.toDouble())
                   : QVariant();
    case FieldType::DateTime:
        if (v.type == FieldType::Date)
            return QDateTime(v.value.toDate(), QTime(0, 0), Qt::UTC);
        return v.type == FieldType::DateTime ? v.value : QVariant();
    default:
        return v.type == type ? v.value : QVariant();
    }
}

// Reads each text of a column once: answers the type they all show, with
// their values of that type in `values` (one per record, null for the empty
// ones); String, with no values, when they show none.
FieldType TypeColumn(const std::vector<QStringList>& records, int column,
                     std::vector<QVariant>& values) {
    // Empty texts and missing cells stay null and do not take part in the type.
    values.assign(records.size(), QVariant());
    std::optional<FieldType> type;
    bool mixed = false;
    for (size_t r = 0; r < records.size(); ++r) {
        const QStringList& record = records[r];
        if (column >= record.size() || record[column].isEmpty())
            continue;
        ShownValue v = ReadShownValue(record[column]);
        mixed = mixed || (type && *type != v.type);
        type = type ? Together(*type, v.type) : v.type;
        // One text that reads as nothing else makes the whole column String. The values are then
        // dropped and the plain texts are used.
        if (*type == FieldType::String)
            break;
        values[r] = std::move(v.value);
    }
    if (!type || *type == FieldType::String) {
        values.clear();
        return FieldType::String;
    }
    // Example: "3" then "2.5" gives Integer, then Float, and the column is mixed. The stored 3 (a
    // long long) is turned into 3.0 so the column holds only doubles.
    if (mixed) { // integers among numbers, dates among date-times
        const auto shownType = [](const QVariant& v) {
            switch (v.typeId()) {
            case QMetaType::QDate:
                return FieldType::Date;
            case QMetaType::QDateTime:
                return FieldType::DateTime;
            case QMetaType::LongLong:
                return FieldType::Integer;
            default:
                // Currency amounts are stored as doubles and so come back as Float here. InType
                // turns them into a double for either numeric column.
                return FieldType::Float;
            }
        };
        for (QVariant& value : values)
            if (!value.isNull())
                value = InType(ShownValue{shownType(value), value}, *type);
    }
    return *type;
}

// The format that shows a column of times as its texts write them: hours and
// minutes when none has seconds ("h:nn" when an hour is written with one
// digit), else none (the time in full).
QString TimeFormatShown(const std::vector<QStringList>& records, int column) {
    // Cells that are missing or empty have no colon and change nothing.
    bool oneDigit = false;
    for (const QStringList& record : records) {
        if (column >= record.size())
            continue;
        const QStringView text = QStringView(record[column]).trimmed();
        // Any cell with seconds makes the format empty, so the full time is shown.
        if (text.count(QLatin1Char(':')) > 1)
            return {};
        // "9:05" has its colon at index 1 and so needs "h:nn". With "09:05" only, "hh:nn" keeps
        // the leading zero.
        oneDigit = oneDigit || text.indexOf(QLatin1Char(':')) == 1;
    }
    return oneDigit ? QStringLiteral("h:nn") : QStringLiteral("hh:nn");
}

} // namespace

// Answers the type only; the values TypeColumn reads are discarded.
FieldType ShownType(const std::vector<QStringList>& records, int column) {
    std::vector<QVariant> values;
    return TypeColumn(records, column, values);
}

// A String column takes the text as written, blanks included. Other types give null when the text
// does not read as them.
QVariant TypedValue(const QString& text, FieldType type) {
    if (type == FieldType::String)
        return text;
    return InType(ReadShownValue(text), type);
}

// ---- The answer

QString ChunkName(const QString& chunk) {
    // The master name must start two characters after the first row separator. A detail name must
    // be followed by a digit from 1 to 9, giving for example the detail name plus "3".
    const qsizetype row = chunk.indexOf(kRowSeparator);
    if (row >= 0 &&
        QStringView(chunk).mid(row + kRowSeparator.size() + 2).startsWith(kMasterDataSet))
        return kMasterDataSet;
    // Only the first place the detail name occurs is checked. No name comes back when neither test
    // holds.
    const qsizetype detail = chunk.indexOf(kDetailDataSet);
    if (detail >= 0) {
        const qsizetype at = detail + kDetailDataSet.size();
        if (at < chunk.size() && chunk[at] >= QLatin1Char('1') && chunk[at] <= QLatin1Char('9'))
            return kDetailDataSet + chunk[at];
    }
    return {};
}

namespace {

// The result set of text with its rows read; no name when it names none.
AnswerChunk ReadChunk(QStringView text) {
    AnswerChunk chunk;
    chunk.name = ChunkName(text.toString());
    if (chunk.name.isEmpty())
        return chunk;
    // The first piece, before any row separator, is the header. Empty pieces, such as the one
    // after a trailing separator, are not records.
    bool first = true;
    for (const QStringView row : text.split(kRowSeparator)) {
        if (first)
            chunk.header = RowValues(row);
        else if (!row.isEmpty())
            chunk.records.push_back(RowValues(row));
        first = false;
    }
    return chunk;
}

} // namespace

// Pieces without a known name are dropped, such as whatever text comes before the first dataset
// separator.
std::vector<AnswerChunk> SplitAnswer(const QString& answer) {
    std::vector<AnswerChunk> chunks;
    if (answer.isEmpty())
        return chunks;
    for (const QStringView text : QStringView(answer).split(kDataSetSeparator)) {
        AnswerChunk chunk = ReadChunk(text);
        if (!chunk.name.isEmpty())
            chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// The replacements are the same as in ReportValue, except that a line feed becomes kLineFeedMark.
// Each record then stays on one line of the file.
QString DataFileText(const QString& chunk) {
    QString text = chunk;
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), kLineFeedMark);
    QStringList lines;
    bool first = true;
    for (const QStringView row : QStringView(text).split(kRowSeparator)) {
        // The header line is always kept, even when empty. Empty record rows are dropped and no
        // CRLF follows the last line.
        if (first || !row.isEmpty())
            lines.append(row.toString().replace(kValueSeparator, kColumnSeparator));
        first = false;
    }
    return lines.join(QStringLiteral("\r\n"));
}

bool SaveAnsiTextToFile(const QString& fileName, const QString& text, QString* error) {
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
    // leaves any earlier file as it was.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(ToWindows1252(text));
        if (file.commit())
            return true;
    }
    // error may be null, in which case the failure is only reported by the result.
    if (error)
        *error = file.errorString();
    return false;
}

std::unique_ptr<report::MemoryDataSet> CreateDesignDataSet(const std::vector<QueryColumn>& columns,
                                                           bool byPlace) {
    auto set = std::make_unique<report::MemoryDataSet>();
    // With named columns and byPlace false, the fields carry the query's names and types.
    if (!columns.empty() && !byPlace) {
        for (const QueryColumn& c : columns)
            set->addField(c.name, c.type);
        return set;
    }
    // Otherwise there are kTixColumns fields named TIXCOL_n. Each takes the type of the query
    // column at the same position, else String, and the last field is always Integer.
    for (int n = 1; n <= kTixColumns; ++n) {
        const size_t at = size_t(n - 1);
        const report::FieldType type = n == kTixColumns      ? report::FieldType::Integer
                                       : at < columns.size() ? columns[at].type
                                                             : report::FieldType::String;
        set->addField(TixColumn(n), type);
        // The tree says what the query puts there.
        if (at < columns.size() && !columns[at].name.isEmpty())
            set->setFieldCaption(n - 1, columns[at].name);
    }
    return set;
}

QStringList DetailDataSetsNamed(const QString& text) {
    QStringList names;
    // The names come in ascending number order, each at most once. The test is a plain substring
    // search.
    for (int n = 1; n <= 9; ++n) {
        const QString name = kDetailDataSet + QString::number(n);
        if (text.contains(name))
            names << name;
    }
    return names;
}

std::vector<QueryColumn> QueryColumnsOf(const QString& sql, const QString& dataSet) {
    // Splits the SQL at semicolons outside quotes. The columns come from the first statement whose
    // ChunkName matches, and none come back when no statement matches.
    for (const QString& statement : SplitOutsideQuotes(sql, QLatin1Char(';')))
        if (ChunkName(statement) == dataSet)
            return GetSelectColumns(statement);
    return {};
}

void LinkDetailByPosition(report::MemoryDataSet& detail, report::DataSet& master) {
    // By position: the master's columns may carry the names of the query.
    if (master.fieldCount() > kMasterKeyColumn && detail.fieldCount() > kDetailKeyColumn)
        detail.setMaster(&master, {detail.fieldName(kDetailKeyColumn)},
                         {master.fieldName(kMasterKeyColumn)});
}

// ---- One run's datasets

ReportDataSets::ReportDataSets(QString folder) : folder_(std::move(folder)) {}

// In memory, save and writeSchema fill files_ and schema_ instead of writing to a folder.
ReportDataSets::ReportDataSets() : inMemory_(true) {}

bool ReportDataSets::save(const QString& fileName, const QString& text, QString* error) {
    if (inMemory_) {
        // An empty dataset's file is the same 50 names every time.
        static const QByteArray tixFile = ToWindows1252(TixColumnList());
        // A later save under the same file name replaces the earlier bytes. error is never set on
        // this path.
        files_[fileName] = text == TixColumnList() ? tixFile : ToWindows1252(text);
        return true;
    }
    return SaveAnsiTextToFile(QDir(folder_).filePath(fileName), text, error);
}

QStringList ReportDataSets::schemaLines() const {
    return inMemory_ ? schema_ : ReadSchemaLines(folder_);
}

// An empty column list gives the TIXCOL section. In a folder, the file is rewritten only when the
// section was added.
bool ReportDataSets::writeSchema(const QString& name, QString* error) {
    if (inMemory_) {
        AddSchemaSection(schema_, name, QString());
        return true;
    }
    QStringList lines = ReadSchemaLines(folder_);
    if (!AddSchemaSection(lines, name, QString()))
        return true;
    return save(kSchemaIni, JoinLines(lines), error);
}

report::MemoryDataSet* ReportDataSets::find(const QString& name) const {
    const auto found = sets_.find(name);
    return found == sets_.end() ? nullptr : found->second.get();
}

// Only the datasets are dropped. Saved files and schema lines stay until the next save of the same
// name.
void ReportDataSets::clear() {
    sets_.clear();
}

void ReportDataSets::attachTo(report::Report& report) const {
    // set.get() hands over pointers to sets that sets_ keeps owning. clear(), load() or another
    // create() of the same name destroys them.
    for (const auto& [name, set] : sets_)
        report.addDataSet(ReportDataSetName(name), set.get());
}

void ReportDataSets::detachFrom(report::Report& report) const {
    for (const auto& [name, set] : sets_)
        report.removeDataSet(ReportDataSetName(name));
}

report::MemoryDataSet& ReportDataSets::create(const QString& name, const QStringList& header,
                                              const std::vector<QStringList>& records,
                                              std::vector<std::vector<QVariant>>* typed) {
    auto set = std::make_unique<report::MemoryDataSet>();
    // Read again on each call, so a section that writeSchema added just before is seen here.
    const std::vector<SchemaColumn> columns = SchemaColumnsOf(schemaLines(), name);
    // "Schema.ini" declares most columns text whatever they hold (the TIXCOL
    // sections are alike for every dataset): only another type it declares
    // is taken as it stands.
    const auto typeOf = [&](int n, report::FieldType declared) {
        // Declared numeric, date or Boolean types are used as they stand. Only String columns are
        // typed from their texts.
        if (declared != report::FieldType::String)
            return declared;
        std::vector<QVariant> values;
        const report::FieldType type = TypeColumn(records, n, values);
        if (typed) {
            // Resized to n + 1 so that index n exists. A column with a declared type leaves its
            // entry empty, and load then falls back to TypedValue for it.
            typed->resize(size_t(n) + 1);
            (*typed)[size_t(n)] = std::move(values);
        }
        if (type == report::FieldType::Time)
            set->setDisplayFormat(n, TimeFormatShown(records, n));
        return type;
    };
    // Without a Schema.ini section, the chunk's header gives the fields.
    set->reserveFields(columns.empty() ? int(header.size()) : int(columns.size()));
    if (!columns.empty()) {
        for (int n = 0; n < int(columns.size()); ++n)
            set->addField(columns[size_t(n)].name, typeOf(n, columns[size_t(n)].type));
    } else {
        // An empty header entry becomes "Col" plus its 1-based position, so the third unnamed
        // column is "Col3".
        for (int n = 0; n < header.size(); ++n)
            set->addField(header[n].isEmpty() ? QStringLiteral("Col") + QString::number(n + 1)
                                              : header[n],
                          typeOf(n, report::FieldType::String));
    }
    // Any earlier set of the same name is replaced and destroyed. The reference returned is owned
    // by sets_.
    auto& slot = sets_[name];
    slot = std::move(set);
    return *slot;
}

void ReportDataSets::linkDetail(const QString& name) {
    report::MemoryDataSet* master = find(kMasterDataSet);
    // Without a master there is a message and no link. The detail still keeps its records.
    if (!master) {
        ShowPlain(kMasterNotFound + QStringLiteral("cds") + kMasterDataSet);
        return;
    }
    // name must already have a set. load calls this only after create for that name.
    LinkDetailByPosition(*find(name), *master);
}

bool ReportDataSets::load(const QString& answer) {
    // Earlier sets are dropped first, so a failed load leaves only the empty placeholders created
    // below.
    clear();
    if (answer.isEmpty()) {
        ShowPlain(kNoResults);
        return false;
    }
    bool opened = false;
    for (const QStringView text : QStringView(answer).split(kDataSetSeparator)) {
        AnswerChunk chunk = ReadChunk(text);
        if (chunk.name.isEmpty())
            continue;
        const QString& name = chunk.name;
        const QString fileName = name + QStringLiteral(".txt");
        // Every named chunk other than the master is a detail, and details get their Schema.ini
        // section written.
        const bool isDetail = name != kMasterDataSet;
        QString error;
        // A detail's section is written before its file, so create below reads the TIXCOL types.
        // The master writes only its file and uses whatever section Schema.ini already holds for
        // it.
        const bool written = (!isDetail || writeSchema(name, &error)) &&
                             save(fileName, DataFileText(text.toString()), &error);
        // A chunk whose files cannot be written is reported and skipped. No dataset is created for
        // it.
        if (!written) {
            MyMessageBox(kTableOpenError + QStringLiteral(" \"") + fileName +
                             QStringLiteral("\": \r\r") + error,
                         QStringLiteral("Error"), MB_OK);
            continue;
        }
        std::vector<std::vector<QVariant>> typed; // the columns read as their type
        report::MemoryDataSet& set = create(name, chunk.header, chunk.records, &typed);
        const int fields = set.fieldCount();
        int number = 0;
        for (size_t r = 0; r < chunk.records.size(); ++r) {
            QStringList& values = chunk.records[r];
            QVariantList row;
            row.reserve(fields);
            // Values beyond the field count are dropped, and short records stay short.
            for (int f = 0; f < fields && f < values.size(); ++f) {
                // The typed value read by create is moved in when there is one. Otherwise a String
                // field takes the text, and other fields convert it with TypedValue.
                if (size_t(f) < typed.size() && !typed[size_t(f)].empty())
                    row.append(std::move(typed[size_t(f)][r]));
                else if (set.fieldType(f) == report::FieldType::String)
                    row.append(std::move(values[f]));
                else
                    row.append(TypedValue(values[f], set.fieldType(f)));
            }
            // In a detail with the TIXCOL layout, the last column is overwritten with the record's
            // 1-based place: 1, 2, 3 in answer order.
            if (isDetail && fields == kTixColumns) {
                while (row.size() < kTixColumns)
                    row.append(QVariant());
                row[kTixColumns - 1] = ++number;
            }
            set.appendRecord(std::move(row));
        }
        // Linked right after the detail is loaded. A detail that comes before the master in the
        // answer finds no master and shows the message.
        if (isDetail)
            linkDetail(name);
        // True once any chunk is turned into a dataset, even one with no records.
        opened = true;
    }
    // Every design finds all ten datasets, empty when the answer lacked them.
    if (!find(kMasterDataSet)) {
        // The missing master takes its columns from its Schema.ini section, else the TIXCOL names.
        // Only its header line is saved, and save errors are ignored.
        const std::vector<SchemaColumn> columns = SchemaColumnsOf(schemaLines(), kMasterDataSet);
        QStringList header;
        for (const SchemaColumn& column : columns)
            header.append(column.name);
        if (header.isEmpty())
            header = SplitColumnList(TixColumnList(), kColumnSeparator);
        save(kMasterDataSet + QStringLiteral(".txt"), header.join(kColumnSeparator));
        create(kMasterDataSet, header);
    }
    static const QStringList tixNames = SplitColumnList(TixColumnList(), kColumnSeparator);
    // Each of the nine details missing from the answer gets a TIXCOL section, a header-only file
    // and an empty dataset.
    for (int n = 1; n <= 9; ++n) {
        const QString name = kDetailDataSet + QString::number(n);
        if (find(name))
            continue;
        writeSchema(name);
        save(name + QStringLiteral(".txt"), TixColumnList());
        create(name, tixNames);
    }
    // With no chunk loaded, the message is shown and false is returned, though the empty datasets
    // above already exist.
    if (!opened)
        ShowPlain(kNoResults);
    return opened;
}

} // namespace qev::reports
