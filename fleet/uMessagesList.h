#pragma once
// The logic of the driver-message windows: the search filter that the
// messages window's controls make, the texts of its list, the default date
// range, the exports of the list and the message that the compose dialog
// returns.

#include "webservice/WebServiceGPS.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

enum class MessageTray { Sent, Received };

// What the filter controls of the messages window hold.
struct MessagesFilterInput {
    MessageTray tray = MessageTray::Sent;
    // The chosen vehicle; empty for the first item " Todas".
    QString plate;
    // Local dates and times (day counts); nullopt for a cleared field.
    std::optional<double> from;
    std::optional<double> to;
    bool pending = false;     // "Pendientes de recepción"
    bool unread = false;      // "No leídos"
    bool hideDeleted = false; // "Ocultar los mensajes eliminados de los dispositivos"
};

// The filter of one search. The states and the deleted flag come from the
// check boxes on both trays: on the received tray the boxes are out of sight
// but what they hold still filters. Dates go as the local times typed,
// unconverted (FilterDateTextAsTyped).
WebServiceGPS::SearchFilter BuildMessagesFilter(const MessagesFilterInput& input);

// The default range: from yesterday 00:00 to tomorrow 00:00, local day counts.
std::pair<double, double> DefaultMessageDateRange(const QDate& today);

// The first item of the vehicle list; the blank keeps it first when sorted.
inline constexpr char kAllPlates[] = " Todas";

// ---- The list ------------------------------------------------------------------

enum MessageColumn {
    colPlate,
    colMessage,
    colStatus,
    colCreationDate,
    colSendDate,
    colReadDate,
    colResponseDate,
    colType,
    colDeleted,
    MessageColumnCount
};

QStringList MessageColumnCaptions();
// The columns that the received tray shows.
bool MessageColumnOnReceivedTray(int column);

// A service date in local time as "dd/mm/yyyy hh:mm"; empty for no date.
QString MessageDateText(const std::optional<WebServiceGPS::TXSDateTime>& utc);

// One row of the list: the text of each column ("Sí" or empty for
// "Eliminado"), and the creation instant for sorting. A message without its
// answer record shows empty answer columns.
struct MessageRow {
    QStringList texts;
    bool deleted = false;
    qint64 createdMSecs = 0; // UTC; 0 for no date
};
MessageRow MessageRowOf(const WebServiceGPS::msgGarmin& message);

// Runs the tray's search; the rows newest first. False (and no row) on
// failure, which the wrapper has reported.
bool LoadMessages(const MessagesFilterInput& input, std::vector<MessageRow>& rows);

// ---- Exports ------------------------------------------------------------------------

// The exported table: the shown columns' captions and the rows' texts.
struct MessagesTable {
    QStringList captions;
    std::vector<QStringList> rows;
};
MessagesTable MessagesTableOf(const std::vector<MessageRow>& rows, MessageTray tray);

// Writes the table as a spreadsheet (Office Open XML, whatever the file's
// extension) or as an HTML page; false with the reason in error. Either file
// is made aside and replaces the file of that name once complete, so a
// failure leaves that file as it was.
bool ExportMessagesToSpreadsheet(const QString& path, const MessagesTable& table,
                                 QString* error = nullptr);
bool ExportMessagesToHtml(const QString& path, const MessagesTable& table,
                          QString* error = nullptr);

// The save dialogs' filters and default extensions.
inline constexpr char kSpreadsheetFilter[] = "Microsoft Excel (*.xls);;All Files (*.*)";
inline constexpr char kSpreadsheetExtension[] = "xls";
inline constexpr char kHtmlFilter[] = "HTML(*.html)";
inline constexpr char kHtmlExtension[] = "html";

// ---- Compose ------------------------------------------------------------------------

inline constexpr int kComposeMaxLength = 200;
// The kinds the compose dialog offers, in order.
QStringList ComposeKindCaptions();
// The text as the dialog keeps it: one paragraph (each line break becomes a
// blank), at most kComposeMaxLength characters.
QString ComposeText(const QString& typed);
// The message of the compose dialog: a new id, the kind's type, plate and
// text; no dates and no answer.
WebServiceGPS::msgGarmin ComposeMessage(int kindIndex, const QString& plate, const QString& text);
