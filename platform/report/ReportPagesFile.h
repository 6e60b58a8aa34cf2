#pragma once
// Prepared reports on disk: the pages and their outline in a file of our own
// that loads back to equal pages, without the design or the data.
//
// The file is a fixed header (a signature, the format's version, the length
// and SHA-1 of the body) and the body: a table of the font and object names,
// a table of the pictures (each picture shared by several items is stored
// once), then the pages. Reading checks the header, the length and the digest
// before it parses, and parses with every count and index checked against
// what is left, so a damaged or foreign file gives a Spanish message and never
// more than the file's own size in memory.

#include "ReportPages.h"

#include <QByteArray>

#include <optional>

namespace qev::report {

// The suffix and the file dialogs' filter of prepared reports.
QString preparedFileSuffix(); // "qpr"
QString preparedFileFilter();

// The whole file as bytes, and back. fromBytes answers nullopt with the
// reason in error ("está dañado", "no es un informe preparado", ...).
QByteArray preparedPagesToBytes(const std::vector<PreparedPage>& pages);
std::optional<std::vector<PreparedPage>> preparedPagesFromBytes(const QByteArray& bytes,
                                                                QString* error = nullptr);

// Writes the file under a temporary name and renames it when complete, so a
// failure leaves an older file of that name as it was. False with a Spanish
// message naming the file.
bool savePreparedPages(const std::vector<PreparedPage>& pages, const QString& path,
                       QString* error = nullptr);
std::optional<std::vector<PreparedPage>> loadPreparedPages(const QString& path,
                                                           QString* error = nullptr);

} // namespace qev::report
