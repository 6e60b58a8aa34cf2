#pragma once
// The data packet of a named dataset for a report: from the shared data
// directory (block "DATASET." + name, which any suite application may have
// published), from the dataset cache on disk, or from the database, after
// which it is published for the others.

#include "reports/uQevCommonData.h"
#include "reports/uQevConnectionData.h"

namespace qev::reports {

// A dataset whose SELECT the suite registered (block "REGISTERED_DATASET." +
// name), with the entities whose changes make a cached copy stale.
class TRegisteredDataSet : public TQevSavedData {
public:
    static QString staticClassName() { return QStringLiteral("TRegisteredDataSet"); }
    QString className() const override { return staticClassName(); }
    static QString keyFor(const QString& dataSetName) {
        return QStringLiteral("REGISTERED_DATASET.") + dataSetName;
    }

    QString DataSetName;
    QString SQLStrings;    // the SELECT text
    QString RefreshEvents; // entity names separated by commas

    void writeProperties(StreamedComponent& c) const override;
    void readProperty(const QString& name, const StreamValue& v) override;
};

// Where GetDataset works: the shared directory, the program folder (its
// "Cache" folder and "dbxconnections.ini") and the window named as the owner
// of published blocks.
struct SharedDataPlace {
    TQevAppInstances* shared = nullptr;
    QString programFolder;
    WindowHandle ownerWindow = 0;
    // The process's instance set and the program's folder.
    static SharedDataPlace standard();
};

inline const QByteArray kDataSetClassName("olevariant");
QString DataSetBlockName(const QString& name); // "DATASET." + name

// Fills data with the packet of dataset `name`; empty when the name is empty.
// A given connection is used and left open; without one a connection is made
// from the published connection data and closed at the end. Raises
// SavedDataError: "No se han encontrado datos para: " CR name when the SELECT
// fails, the connection's own errors, the delta-log query's error (with the
// cache) and a cache file that cannot be read.
void GetDataset(const SharedDataPlace& place, SqlConnection* connection, const QString& name,
                bool useCache, QByteArray& data);

// The result of a SELECT as a data packet; SavedDataError with the driver's
// reason when it fails.
QByteArray SelectPacket(SqlConnection& connection, const QString& sql);

// The delta-log query for entity names (one, or several as comma text).
QString LastDeltaLogSql(const QString& entities);
// Its result on the connection; 0 when there is no row or it is NULL.
qint64 LastDeltaLogNumber(SqlConnection& connection, const QString& entities);

// The folder of a dataset's cache files; empty for a name that is no plain
// file name (holding a path separator or made of dots), which is never cached.
QString DataSetCacheFolder(const QString& programFolder, const QString& name);

} // namespace qev::reports
