#pragma once
// How a report's data reaches the report engine. The server runs the
// report's SQL and answers one text: result sets separated by "#DATASET#",
// rows by "#ROW#" and values by "#COLUMN#"; the first row of a set holds the
// column names. Each set becomes the dataset DSN_MasterData or one of
// DSN_DetailData1 to 9, is written to the report folder as a text file with
// values separated by "§" and described in the folder's "Schema.ini", and is
// shown to the report as the dataset "frx" + its name. Detail records follow
// the master record whose fourth column equals their second one.
//
// The records themselves are built from the answer in memory (the files are
// what other tools read), so a "§" or "¨" inside a value changes nothing.
//
// Columns are typed, so that totals, comparisons, sorting and grouping work
// on numbers and dates rather than on their texts: a column that "Schema.ini"
// gives a type other than text (the detail's record number) has that type;
// the others take the type that all their values show (ShownType), and stay
// text when one value shows none. Identifiers stay text: a number with a
// leading zero or of more than 12 digits (an IMEI, a code) is no number. A
// column of times written without seconds shows them so ("10:10"): its
// display format is hours and minutes.

#include "platform/report/ReportData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace qev::report {
class Report;
}

namespace qev::reports {

inline const QString kMasterDataSet = QStringLiteral("DSN_MasterData");
inline const QString kDetailDataSet = QStringLiteral("DSN_DetailData");
inline const QString kColumnSeparator = QStringLiteral("§");
inline const QString kNoResults = QStringLiteral("No hay resultados.");
inline const QString kMasterNotFound = QStringLiteral("No se encuentra el dataset maestro: ");
inline const QString kTableOpenError = QStringLiteral("Error al abrir la tabla");
// Designs without named columns see 50 columns "TIXCOL_1" to "TIXCOL_50";
// the last one numbers the records of a detail.
constexpr int kTixColumns = 50;

// "TIXCOL_" + n.
QString TixColumn(int n);
// The 50 column names joined with "§".
QString TixColumnList();
// The report engine's name of a dataset: "frx" + name.
QString ReportDataSetName(const QString& name);

// The report data folder: "QEVTRAK/" below the user's cache folder, and its
// "REP/" subfolder (paths end with "/"), created when missing. Throws
// std::runtime_error with a Spanish text when there is no such folder or it
// cannot be created.
QString GetReportBaseFolder();
QString GetReportFolder();

// Text split at every occurrence of separator; empty pieces are kept but the
// last one; the empty text gives none.
QStringList SplitColumnList(const QString& text, const QString& separator);

// A column of a query's result: its name, and the type its values take in a
// run where the query alone tells it (a count, a sum, a cast to a number…);
// String where it does not (a table's column: its type is the server's).
struct QueryColumn {
    QString name;
    report::FieldType type = report::FieldType::String;
};

// The columns of a query's select list that have an alias (the expressions
// written with "AS"), in their order. Only the outer select list counts: FROM,
// AS and parentheses inside quoted texts, inside parentheses or inside longer
// names do not.
std::vector<QueryColumn> GetSelectColumns(const QString& sql);
QStringList GetSelectAliases(const QString& sql); // their names

// The type of the values a select list's expression gives, where the
// expression alone tells it whatever the tables: numbers only, which a run
// reads as numbers however the server writes them.
report::FieldType SelectExpressionType(const QString& expression);

// ---- Schema.ini

// The lines of a file's section: the named columns as texts, or without
// columns the 50 TIXCOL ones (49 texts and the integer record number).
QStringList SchemaIniSection(const QString& name, const QString& columnList);
void DeleteSchemaIni(const QString& folder);
// Adds the section of name + ".txt" to the folder's "Schema.ini" unless the
// file already has one. False with the reason when the file cannot be written.
bool WriteSchemaIni(const QString& folder, const QString& name, const QString& columnList,
                    QString* error = nullptr);
// The columns that "Schema.ini" gives name + ".txt"; empty when it has no
// section for it.
struct SchemaColumn {
    QString name;
    report::FieldType type = report::FieldType::String;
};
std::vector<SchemaColumn> ReadSchemaColumns(const QString& folder, const QString& name);

// ---- Types of values

// The type a value's text shows and the value in that type; String with the
// text itself when it shows none. Read are: an integer ("-12"); a decimal
// number with "." or "," before its decimals ("3.5", "322,00"); a currency
// amount, a number with "€" or "$" before or after it ("322,00 €"); "True" or
// "False" in any case; a date ("2026-12-13", "13/12/2026", "13-12-2026",
// "13.12.2026"); a time ("10:30", "10:30:15", "10:30:15.250"); a date and a
// time after a blank, a "T" or a ",".
struct ShownValue {
    report::FieldType type = report::FieldType::String;
    QVariant value;
};
ShownValue ReadShownValue(const QString& text);
// The one type that all the non-empty texts show: integers among decimal
// numbers are numbers, numbers among amounts are amounts, dates among
// date-times are date-times; String when they disagree or all are empty.
report::FieldType ShownType(const std::vector<QStringList>& records, int column);
// The text as a value of the type: null when it is empty or is not one.
QVariant TypedValue(const QString& text, report::FieldType type);

// ---- The answer

// One result set of an answer: its dataset name (empty when the set names
// none and is skipped), its column names and its records, values as the
// report sees them (a double quote becomes a single one, a line break a blank
// and a carriage return).
struct AnswerChunk {
    QString name;
    QStringList header;
    std::vector<QStringList> records;
};
// The dataset a result set's text names: "DSN_MasterData" when its first
// record starts, after two characters, with that name; else "DSN_DetailData"
// and the digit 1 to 9 that follows the first "DSN_DetailData"; else empty.
QString ChunkName(const QString& chunk);
// The answer's result sets in order, empty ones and those without a name
// left out.
std::vector<AnswerChunk> SplitAnswer(const QString& answer);
// The text of a result set's file: the header and each non-empty record,
// values separated by "§", lines by CR LF; a line break inside a value
// becomes a blank and "¨", a double quote a single one.
QString DataFileText(const QString& chunk);
// Writes text to the file in the Windows code page, replacing it whole.
bool SaveAnsiTextToFile(const QString& fileName, const QString& text, QString* error = nullptr);

// A dataset built in memory for the report card's designer: with the
// query's columns, or without them the 50 TIXCOL columns (the last the record
// number); byPlace: the TIXCOL columns, each captioned and typed by the query
// column at its place, as a detail's are.
std::unique_ptr<report::MemoryDataSet> CreateDesignDataSet(const std::vector<QueryColumn>& columns,
                                                           bool byPlace = false);

// The detail datasets a text names ("DSN_DetailData" and a digit 1 to 9, as
// a query's result set names its dataset), in the order of their digits.
QStringList DetailDataSetsNamed(const QString& text);

// The columns (see GetSelectColumns) of the statement of a query
// (statements end at a ";" outside quoted texts) whose result set is the
// dataset: the one naming "DSN_DetailData" and its digit for a detail. Empty
// when none is.
std::vector<QueryColumn> QueryColumnsOf(const QString& sql, const QString& dataSet);

// Links a detail to the master by their key columns' places: a master record
// shows the details whose second column equals its fourth. Datasets with
// fewer columns stay unlinked.
void LinkDetailByPosition(report::MemoryDataSet& detail, report::DataSet& master);

// The datasets of one report run, "DSN_MasterData" and "DSN_DetailData1" to
// 9, and the files they came from.
class ReportDataSets {
public:
    // The files are written to folder.
    explicit ReportDataSets(QString folder);
    // The files are kept in memory, in files(): the same reading of an
    // answer without a folder.
    ReportDataSets();

    const QString& folder() const { return folder_; }
    // Kept in memory: each dataset's file, its bytes by its name, as written
    // to a folder ("Schema.ini" is kept as its lines).
    const std::map<QString, QByteArray>& files() const { return files_; }
    // Puts the answer's datasets in place of the previous ones, writing each
    // set's file (and a detail's "Schema.ini" section); datasets the answer
    // lacks are made empty, so every design finds all ten. Problems are shown
    // to the user (MyMessageBox). True when at least one dataset was read.
    bool load(const QString& answer);
    // Drops every dataset; take them out of the reports given them first.
    void clear();
    report::MemoryDataSet* find(const QString& name) const;
    // Gives the report each dataset as "frx" + its name, or takes them out.
    void attachTo(report::Report& report) const;
    void detachFrom(report::Report& report) const;

private:
    // With the records the columns' types come from, where "Schema.ini" gives
    // them none.
    // typed, when given, receives the values of each column so read (none for
    // a column of texts or of a declared type).
    report::MemoryDataSet& create(const QString& name, const QStringList& header,
                                  const std::vector<QStringList>& records = {},
                                  std::vector<std::vector<QVariant>>* typed = nullptr);
    void linkDetail(const QString& name);
    // Writes the file of that name (in memory without a folder).
    bool save(const QString& fileName, const QString& text, QString* error = nullptr);
    // The lines of "Schema.ini", and the section of name + ".txt" added to it.
    QStringList schemaLines() const;
    bool writeSchema(const QString& name, QString* error = nullptr);

    QString folder_;
    bool inMemory_ = false;
    std::map<QString, QByteArray> files_;
    QStringList schema_;
    std::map<QString, std::unique_ptr<report::MemoryDataSet>> sets_;
};

} // namespace qev::reports
