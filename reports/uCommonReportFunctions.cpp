#include "reports/uCommonReportFunctions.h"

#include "platform/Windows1252.h"
#include "platform/report/Report.h"
#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace qev::reports {

namespace {

const QString kDataSetSeparator = QStringLiteral("#DATASET#");
const QString kRowSeparator = QStringLiteral("#ROW#");
const QString kValueSeparator = QStringLiteral("#COLUMN#");
const QString kSchemaIni = QStringLiteral("Schema.ini");
// Where a line break inside a value waits in the data files: the files hold
// one record per line.
constexpr QChar kLineFeedMark = QChar(0xA8);
// The dataset a detail's second column is matched against: its fourth.
constexpr int kDetailKeyColumn = 1;
constexpr int kMasterKeyColumn = 3;

QString CreatedFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("No es posible crear la carpeta %1").arg(folder).toStdString());
    return folder;
}

// A value as the report sees it.
QString ReportValue(QStringView raw) {
    QString value = raw.toString();
    value.replace(QLatin1Char('"'), QLatin1Char('\''));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return value;
}

QStringList RowValues(QStringView row) {
    QStringList values;
    for (const QStringView value : row.split(kValueSeparator))
        values.append(ReportValue(value));
    return values;
}

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') ||
           c == QLatin1Char('@') || c == QLatin1Char('#');
}

// Whether word (upper case) stands at i of text as a word of its own.
bool WordAt(const QString& text, qsizetype i, QLatin1StringView word) {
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
        if (!close.isNull()) {
            const qsizetype end = text.indexOf(close, i + 1);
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

QString JoinLines(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void ShowPlain(const QString& text) {
    MyMessageBox(text, QStringLiteral("Qevtrak"), MB_OK);
}

} // namespace

QString TixColumn(int n) {
    return QStringLiteral("TIXCOL_") + QString::number(n);
}

QString TixColumnList() {
    QStringList names;
    for (int n = 1; n <= kTixColumns; ++n)
        names.append(TixColumn(n));
    return names.join(kColumnSeparator);
}

QString ReportDataSetName(const QString& name) {
    return QStringLiteral("frx") + name;
}

QString GetReportBaseFolder() {
    const QString cache = GetSpecialFolderPath(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        throw std::runtime_error("No es posible obtener la ruta a \"Mis Documentos\".");
    return CreatedFolder(QDir(cache).filePath(QStringLiteral("QEVTRAK")) + QLatin1Char('/'));
}

QString GetReportFolder() {
    return CreatedFolder(GetReportBaseFolder() + QStringLiteral("REP/"));
}

QStringList SplitColumnList(const QString& text, const QString& separator) {
    if (text.isEmpty())
        return {};
    QStringList pieces = text.split(separator);
    if (pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

QStringList GetSelectAliases(const QString& sql) {
    QString text = sql;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));

    qsizetype select = -1;
    ScanOuter(text, [&](qsizetype i) {
        if (WordAt(text, i, QLatin1StringView("SELECT")))
            select = i;
        return select >= 0;
    });
    if (select < 0)
        return {};
    const qsizetype listStart = select + 6;
    const qsizetype from = ScanOuter(text, [&](qsizetype i) {
        return i >= listStart && WordAt(text, i, QLatin1StringView("FROM"));
    });
    const QString list = text.mid(listStart, std::max<qsizetype>(0, from - listStart));

    QStringList aliases;
    ScanOuter(list, [&](qsizetype i) {
        if (list[i] == QLatin1Char(' ') && WordAt(list, i + 1, QLatin1StringView("AS")) &&
            i + 3 < list.size() && list[i + 3] == QLatin1Char(' ')) {
            const qsizetype start = i + 4;
            // The alias ends at the next comma outside quotes and parentheses.
            qsizetype end = list.size();
            const QString rest = list.mid(start);
            const qsizetype comma =
                ScanOuter(rest, [&](qsizetype j) { return rest[j] == QLatin1Char(','); });
            end = start + comma;
            // Blanks inside the quotes are dropped too: the alias is a column
            // name of "Schema.ini", where a blank ends the name.
            const QString alias = Unquoted(list.mid(start, end - start).trimmed()).trimmed();
            if (!alias.isEmpty())
                aliases.append(alias);
        }
        return false;
    });
    return aliases;
}

// ---- Schema.ini

QStringList SchemaIniSection(const QString& name, const QString& columnList) {
    QStringList lines{QLatin1Char('[') + name + QStringLiteral(".txt]"),
                      QStringLiteral("Format=Delimited(§)"), QStringLiteral("ColNameHeader=True"),
                      QStringLiteral("MaxScanRows=0"), QStringLiteral("CharacterSet=ANSI")};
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
    for (int n = 1; n <= kTixColumns; ++n) {
        const QString type = n <= 4            ? QStringLiteral(" Text Width 255")
                             : n < kTixColumns ? QStringLiteral(" Memo")
                                               : QStringLiteral(" integer");
        lines.append(QStringLiteral("Col") + QString::number(n) + QLatin1Char('=') + TixColumn(n) +
                     type);
    }
    return lines;
}

void DeleteSchemaIni(const QString& folder) {
    QFile::remove(QDir(folder).filePath(kSchemaIni));
}

namespace {

QStringList ReadSchemaLines(const QString& folder) {
    QFile file(QDir(folder).filePath(kSchemaIni));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = FromWindows1252(file.readAll()).split(QStringLiteral("\r\n"));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

bool WriteSchemaIni(const QString& folder, const QString& name, const QString& columnList,
                    QString* error) {
    QStringList lines = ReadSchemaLines(folder);
    const QStringList section = SchemaIniSection(name, columnList);
    if (lines.contains(section.first()))
        return true;
    lines.append(section);
    return SaveAnsiTextToFile(QDir(folder).filePath(kSchemaIni), JoinLines(lines), error);
}

std::vector<SchemaColumn> ReadSchemaColumns(const QString& folder, const QString& name) {
    const QStringList lines = ReadSchemaLines(folder);
    qsizetype at = lines.indexOf(QLatin1Char('[') + name + QStringLiteral(".txt]"));
    if (at < 0)
        return {};
    std::vector<SchemaColumn> columns;
    for (++at; at < lines.size() && !lines[at].startsWith(QLatin1Char('[')); ++at) {
        const QString& line = lines[at];
        if (!line.startsWith(QStringLiteral("Col"), Qt::CaseInsensitive))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        bool isNumber = false;
        line.mid(3, eq - 3).toInt(&isNumber);
        if (eq < 0 || !isNumber)
            continue;
        const QString definition = line.mid(eq + 1);
        // The name runs to the last blank before the type words.
        static const QStringList kTypes{QStringLiteral(" Text Width "), QStringLiteral(" Memo"),
                                        QStringLiteral(" integer")};
        SchemaColumn column{definition, report::FieldType::String};
        for (const QString& type : kTypes) {
            const qsizetype t = definition.lastIndexOf(type, -1, Qt::CaseInsensitive);
            if (t > 0) {
                column.name = definition.left(t);
                if (type == kTypes.last())
                    column.type = report::FieldType::Integer;
                break;
            }
        }
        columns.push_back(column);
    }
    return columns;
}

// ---- The answer

QString ChunkName(const QString& chunk) {
    const qsizetype row = chunk.indexOf(kRowSeparator);
    if (row >= 0 &&
        QStringView(chunk).mid(row + kRowSeparator.size() + 2).startsWith(kMasterDataSet))
        return kMasterDataSet;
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

QString DataFileText(const QString& chunk) {
    QString text = chunk;
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), kLineFeedMark);
    QStringList lines;
    bool first = true;
    for (const QStringView row : QStringView(text).split(kRowSeparator)) {
        if (first || !row.isEmpty())
            lines.append(row.toString().replace(kValueSeparator, kColumnSeparator));
        first = false;
    }
    return lines.join(QStringLiteral("\r\n"));
}

bool SaveAnsiTextToFile(const QString& fileName, const QString& text, QString* error) {
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(ToWindows1252(text));
        if (file.commit())
            return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

std::unique_ptr<report::MemoryDataSet> CreateDesignDataSet(const QString& columnList) {
    auto set = std::make_unique<report::MemoryDataSet>();
    QStringList columns = SplitColumnList(columnList, kColumnSeparator);
    if (columns.isEmpty())
        columns = SplitColumnList(TixColumnList(), kColumnSeparator);
    for (const QString& column : columns)
        set->addField(column);
    return set;
}

// ---- One run's datasets

ReportDataSets::ReportDataSets(QString folder) : folder_(std::move(folder)) {}

report::MemoryDataSet* ReportDataSets::find(const QString& name) const {
    const auto found = sets_.find(name);
    return found == sets_.end() ? nullptr : found->second.get();
}

void ReportDataSets::clear() {
    sets_.clear();
}

void ReportDataSets::attachTo(report::Report& report) const {
    for (const auto& [name, set] : sets_)
        report.addDataSet(ReportDataSetName(name), set.get());
}

void ReportDataSets::detachFrom(report::Report& report) const {
    for (const auto& [name, set] : sets_)
        report.removeDataSet(ReportDataSetName(name));
}

report::MemoryDataSet& ReportDataSets::create(const QString& name, const QStringList& header) {
    auto set = std::make_unique<report::MemoryDataSet>();
    const std::vector<SchemaColumn> columns = ReadSchemaColumns(folder_, name);
    if (!columns.empty()) {
        for (const SchemaColumn& column : columns)
            set->addField(column.name, column.type);
    } else {
        for (int n = 0; n < header.size(); ++n)
            set->addField(header[n].isEmpty() ? QStringLiteral("Col") + QString::number(n + 1)
                                              : header[n]);
    }
    auto& slot = sets_[name];
    slot = std::move(set);
    return *slot;
}

void ReportDataSets::linkDetail(const QString& name) {
    report::MemoryDataSet* master = find(kMasterDataSet);
    if (!master) {
        ShowPlain(kMasterNotFound + QStringLiteral("cds") + kMasterDataSet);
        return;
    }
    report::MemoryDataSet* detail = find(name);
    // By position: the master's columns may carry the names of the query.
    if (master->fieldCount() > kMasterKeyColumn && detail->fieldCount() > kDetailKeyColumn)
        detail->setMaster(master, {detail->fieldName(kDetailKeyColumn)},
                          {master->fieldName(kMasterKeyColumn)});
}

bool ReportDataSets::load(const QString& answer) {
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
        const bool isDetail = name != kMasterDataSet;
        QString error;
        const bool written = (!isDetail || WriteSchemaIni(folder_, name, QString(), &error)) &&
                             SaveAnsiTextToFile(QDir(folder_).filePath(fileName),
                                                DataFileText(text.toString()), &error);
        if (!written) {
            MyMessageBox(kTableOpenError + QStringLiteral(" \"") + fileName +
                             QStringLiteral("\": \r\r") + error,
                         QStringLiteral("Error"), MB_OK);
            continue;
        }
        report::MemoryDataSet& set = create(name, chunk.header);
        const int fields = set.fieldCount();
        int number = 0;
        for (QStringList& values : chunk.records) {
            QVariantList row;
            row.reserve(fields);
            for (int f = 0; f < fields && f < values.size(); ++f) {
                if (set.fieldType(f) == report::FieldType::Integer) {
                    bool ok = false;
                    const qlonglong n = values[f].toLongLong(&ok);
                    row.append(ok ? QVariant(n) : QVariant());
                } else {
                    row.append(std::move(values[f]));
                }
            }
            if (isDetail && fields == kTixColumns) {
                while (row.size() < kTixColumns)
                    row.append(QVariant());
                row[kTixColumns - 1] = ++number;
            }
            set.appendRecord(std::move(row));
        }
        if (isDetail)
            linkDetail(name);
        opened = true;
    }
    // Every design finds all ten datasets, empty when the answer lacked them.
    if (!find(kMasterDataSet)) {
        const std::vector<SchemaColumn> columns = ReadSchemaColumns(folder_, kMasterDataSet);
        QStringList header;
        for (const SchemaColumn& column : columns)
            header.append(column.name);
        if (header.isEmpty())
            header = SplitColumnList(TixColumnList(), kColumnSeparator);
        SaveAnsiTextToFile(QDir(folder_).filePath(kMasterDataSet + QStringLiteral(".txt")),
                           header.join(kColumnSeparator));
        create(kMasterDataSet, header);
    }
    for (int n = 1; n <= 9; ++n) {
        const QString name = kDetailDataSet + QString::number(n);
        if (find(name))
            continue;
        WriteSchemaIni(folder_, name, QString());
        SaveAnsiTextToFile(QDir(folder_).filePath(name + QStringLiteral(".txt")), TixColumnList());
        create(name, SplitColumnList(TixColumnList(), kColumnSeparator));
    }
    if (!opened)
        ShowPlain(kNoResults);
    return opened;
}

} // namespace qev::reports
