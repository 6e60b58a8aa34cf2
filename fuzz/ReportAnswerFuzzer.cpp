// The server's answer to a report query, cut into datasets: every result set
// found names one of the ten datasets, its values hold no line feed and no
// double quote, its file has one line per record, and reading it into report
// datasets gives all ten with detail records numbered in order. The query's
// alias scan reads the same bytes as a query.

#include "FuzzSupport.h"

#include "platform/report/Report.h"
#include "reports/uCommonReportFunctions.h"

#include <cstddef>
#include <cstdint>

using namespace qev::reports;

namespace {

bool IsDataSetName(const QString& name) {
    if (name == kMasterDataSet)
        return true;
    return name.size() == kDetailDataSet.size() + 1 && name.startsWith(kDetailDataSet) &&
           name.back() >= QLatin1Char('1') && name.back() <= QLatin1Char('9');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const std::vector<AnswerChunk> chunks = SplitAnswer(answer);
    for (const AnswerChunk& chunk : chunks) {
        QEV_FUZZ_CHECK(IsDataSetName(chunk.name));
        for (const QStringList& record : chunk.records)
            for (const QString& value : record)
                QEV_FUZZ_CHECK(!value.contains(QLatin1Char('\n')) &&
                               !value.contains(QLatin1Char('"')));
    }
    size_t named = 0;
    for (const QStringView text : QStringView(answer).split(QStringLiteral("#DATASET#"))) {
        if (ChunkName(text.toString()).isEmpty())
            continue;
        QEV_FUZZ_CHECK(named < chunks.size());
        const QStringList lines = DataFileText(text.toString()).split(QStringLiteral("\r\n"));
        QEV_FUZZ_CHECK(size_t(lines.size()) == chunks[named].records.size() + 1);
        ++named;
    }
    QEV_FUZZ_CHECK(named == chunks.size());

    // The datasets' files kept in memory: the same reading as into a folder.
    ReportDataSets sets;
    sets.load(answer);
    if (!answer.isEmpty()) {
        QEV_FUZZ_CHECK(sets.find(kMasterDataSet));
        for (int n = 1; n <= 9; ++n) {
            qev::report::MemoryDataSet* detail = sets.find(kDetailDataSet + QString::number(n));
            QEV_FUZZ_CHECK(detail && detail->fieldCount() == kTixColumns);
            detail->setMaster(nullptr, {}, {});
            int number = 0;
            for (detail->first(); !detail->eof(); detail->next())
                QEV_FUZZ_CHECK(detail->value(kTixColumns - 1).toInt() == ++number);
        }
    }

    for (const QString& alias : GetSelectAliases(answer))
        QEV_FUZZ_CHECK(!alias.isEmpty() && alias == alias.trimmed());
    return 0;
}
