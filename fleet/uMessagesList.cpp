/*
 * Turns the message window's filter into a service search, fetches sent or received driver
 * messages, and makes rows of display texts sorted newest first. MessagesTableOf picks the tray's
 * columns (all nine for sent, four for received), and the two exporters write that table as an
 * xlsx workbook or an HTML page. The compose helpers build an outgoing message of one of three
 * kinds, with a one-line text cut to kComposeMaxLength. A row's texts and the captions are indexed
 * by the same column number, so MessageColumnCaptions and MessageRowOf must list the columns in
 * the same order.
 */
#include "fleet/uMessagesList.h"

#include "platform/report/ReportExport.h"
#include "session/uMessaging.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTypeConv.h"

#include <QFile>
#include <algorithm>
#include <xlsxwriter.h>

namespace ws = WebServiceGPS;

ws::SearchFilter BuildMessagesFilter(const MessagesFilterInput& input) {
    ws::SearchFilter filter;
    // Each checked status adds one value; with neither checked, the status list stays empty.
    if (input.pending)
        filter.SearchFilterStatus_.push_back(
            ws::TypeMessageGarminClientToServer::GarminClientToServerPending);
    if (input.unread)
        filter.SearchFilterStatus_.push_back(
            ws::TypeMessageGarminClientToServer::GarminClientToServerUnRead);
    // Hiding deleted messages asks for not-deleted ones only; otherwise both kinds are asked for.
    filter.IsDeleted =
        input.hideDeleted ? ws::T_Boolean::TBooleanFalse : ws::T_Boolean::TBoolean_All;
    filter.Plate = input.plate;
    // Each bound is sent as the text typed; an absent bound is left unset.
    if (input.from)
        filter.FromDate = FilterDateTextAsTyped(*input.from);
    if (input.to)
        filter.ToDate = FilterDateTextAsTyped(*input.to);
    filter.typeMessage_ = ws::TypeMessageGarmin::GarminNone;
    return filter;
}

std::pair<double, double> DefaultMessageDateRange(const QDate& today) {
    const auto dayCount = [](const QDate& d) {
        // Midnight at the start of the day; a date that cannot be encoded gives 0.
        return qev::EncodeDateTime(d.year(), d.month(), d.day(), 0, 0).value_or(0);
    };
    // For day D the range runs from D−1 at 00:00 to D+1 at 00:00, covering yesterday and today.
    return {dayCount(today.addDays(-1)), dayCount(today.addDays(1))};
}

QStringList MessageColumnCaptions() {
    return {QStringLiteral("Matrícula"),
            QStringLiteral("Mensaje"),
            QStringLiteral("Estado"),
            QStringLiteral("Fecha de creación"),
            QStringLiteral("Fecha de recepción"),
            QStringLiteral("Fecha de lectura"),
            QStringLiteral("Fecha de respuesta"),
            QStringLiteral("Tipo"),
            QStringLiteral("Eliminado")};
}

bool MessageColumnOnReceivedTray(int column) {
    // These four columns appear on both trays; the other five appear only on the sent tray.
    return column == colPlate || column == colMessage || column == colCreationDate ||
           column == colSendDate;
}

QString MessageDateText(const std::optional<ws::TXSDateTime>& utc) {
    // The service's "no date" values lie before 1900.
    if (!utc || utc->toDayCount() < 1)
        return {};
    // Converted from UTC to local time before formatting.
    const double local = qev::UTCToLocalDateTime(utc->toDayCount());
    return ws::TXSDateTime::fromDayCount(local).toQDateTime().toString(
        QStringLiteral("dd/MM/yyyy HH:mm"));
}

MessageRow MessageRowOf(const ws::msgGarmin& message) {
    MessageRow row;
    const std::optional<ws::ResponseGarmin>& answer = message.ResponseGarmin_;
    // Reads a date member of the answer through a pointer to member; with no answer the text is
    // empty.
    const auto answerDate = [&](auto member) {
        return answer ? MessageDateText((*answer).*member) : QString();
    };
    row.deleted = answer && answer->IsDeletedMessageForClient;
    // Creation time in UTC milliseconds, 0 without a date; it is used only for sorting.
    row.createdMSecs = message.creation_date ? message.creation_date->utcMSecs() : 0;
    row.texts = {message.Plate,
                 message.bodytextplain,
                 answer ? qev::GarminAnswerCaption(answer->status_response) : QString(),
                 MessageDateText(message.creation_date),
                 MessageDateText(message.SendTo_date),
                 answerDate(&ws::ResponseGarmin::ReadMessage_Date),
                 answerDate(&ws::ResponseGarmin::ResponseMessage_Date),
                 qev::TypeMessageGarminCaption(message.typemsggarmin_),
                 row.deleted ? QStringLiteral("Sí") : QString()};
    return row;
}

bool LoadMessages(const MessagesFilterInput& input, std::vector<MessageRow>& rows) {
    rows.clear();
    const ws::SearchFilter filter = BuildMessagesFilter(input);
    ws::ArrayOfMsgGarmin messages;
    TGPSWS wrapper;
    // The tray chooses which of the two searches runs.
    const bool ok = input.tray == MessageTray::Sent
                        ? wrapper.SearchMessagesGarmin(filter, messages)
                        : wrapper.SearchMessagesFromGarmin(filter, messages);
    // On failure rows stays empty.
    if (!ok)
        return false;
    for (const ws::msgGarmin& m : messages)
        rows.push_back(MessageRowOf(m));
    // Newest first; the sort is stable, so messages with equal creation times keep the service's
    // order, and undated ones (0) go last.
    std::stable_sort(rows.begin(), rows.end(), [](const MessageRow& a, const MessageRow& b) {
        return a.createdMSecs > b.createdMSecs;
    });
    return true;
}

MessagesTable MessagesTableOf(const std::vector<MessageRow>& rows, MessageTray tray) {
    std::vector<int> columns;
    // Column numbers are kept in caption order, and every row picks the same numbers, so the cells
    // line up with the headers.
    for (int c = 0; c < MessageColumnCount; ++c)
        if (tray == MessageTray::Sent || MessageColumnOnReceivedTray(c))
            columns.push_back(c);
    MessagesTable table;
    const QStringList captions = MessageColumnCaptions();
    for (int c : columns)
        table.captions << captions[c];
    for (const MessageRow& row : rows) {
        QStringList texts;
        for (int c : columns)
            texts << row.texts.value(c);
        table.rows.push_back(texts);
    }
    return table;
}

namespace {

// The spreadsheet, written by libxlsxwriter to the file of that name.
bool WriteMessagesWorkbook(const QString& fileName, const MessagesTable& table, QString* why) {
    // The name is converted with QFile::encodeName, the file-system encoding the C library
    // expects.
    lxw_workbook* book = workbook_new(QFile::encodeName(fileName).constData());
    if (!book) {
        *why = qev::report::spreadsheetWriterFault(LXW_ERROR_CREATING_XLSX_FILE);
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Mensajes");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    std::vector<int> widths;
    const auto put = [&](int row, int column, const QString& text, lxw_format* format) {
        worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(),
                               format);
        // widths grows as each column is first written, starting each column at 8 characters.
        if (size_t(column) >= widths.size())
            widths.resize(size_t(column) + 1, 8);
        // A column is as wide as its longest text, capped at 80: a 100-character message gives 80,
        // and 2 more of margin are added when the widths are set.
        widths[size_t(column)] =
            std::max(widths[size_t(column)], int(std::min<qsizetype>(text.size(), 80)));
    };
    for (int c = 0; c < table.captions.size(); ++c)
        put(0, c, table.captions[c], bold);
    for (size_t r = 0; r < table.rows.size(); ++r)
        for (int c = 0; c < table.rows[r].size(); ++c)
            put(int(r) + 1, c, table.rows[r][c], nullptr);
    for (size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c] + 2, nullptr);
    // workbook_close writes the file, and its error is the one reported.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        *why = qev::report::spreadsheetWriterFault(result);
        return false;
    }
    return true;
}

} // namespace

bool ExportMessagesToSpreadsheet(const QString& path, const MessagesTable& table, QString* error) {
    // Made aside and put in place once complete: a failure part way leaves
    // the file of that name as it was.
    return qev::report::saveFileMadeByName(
        path,
        [&table](const QString& fileName, QString* why) {
            return WriteMessagesWorkbook(fileName, table, why);
        },
        error);
}

bool ExportMessagesToHtml(const QString& path, const MessagesTable& table, QString* error) {
    // A self-contained page with an inline style; every caption and cell is HTML-escaped.
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n"
                                  "<title>Mensajes</title>\n<style>\n"
                                  "table { border-collapse: collapse; font-family: sans-serif; "
                                  "font-size: 10pt; }\n"
                                  "th, td { border: 1px solid #a0a0a0; padding: 2px 6px; "
                                  "text-align: left; }\n"
                                  "th { background: #e0e0e0; }\n</style>\n</head>\n<body>\n"
                                  "<table>\n<tr>");
    for (const QString& caption : table.captions)
        html += QStringLiteral("<th>") + caption.toHtmlEscaped() + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (const QStringList& row : table.rows) {
        html += QStringLiteral("<tr>");
        for (const QString& text : row)
            html += QStringLiteral("<td>") + text.toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    // Saved as UTF-8, matching the page's meta charset.
    return qev::report::saveFile(path, html.toUtf8(), error);
}

QStringList ComposeKindCaptions() {
    return {QStringLiteral("Simple"), QStringLiteral("Con confirmación de lectura"),
            QStringLiteral("Sí/No")};
}

QString ComposeText(const QString& typed) {
    QString text = typed;
    // Every line break, including the Unicode line and paragraph separators, becomes a space, so
    // "A\r\nB" becomes "A  B" with two spaces.
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    // The text is cut after the replacement, so each break counts as one character toward the
    // limit.
    return text.left(kComposeMaxLength);
}

ws::msgGarmin ComposeMessage(int kindIndex, const QString& plate, const QString& text) {
    // Indexed by position in ComposeKindCaptions: simple, read confirmation, yes/no.
    static constexpr ws::TypeMessageGarmin kinds[] = {
        ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_FALSE,
        ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT,
        ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO};
    ws::msgGarmin message;
    message.Id = NewGuidText();
    // An index out of range is clamped to the first or last kind.
    message.typemsggarmin_ = kinds[std::clamp(kindIndex, 0, 2)];
    message.Plate = plate;
    message.bodytextplain = ComposeText(text);
    return message;
}
