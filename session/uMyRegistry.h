#pragma once
// Settings of the program and of the library, and everything the two hand each
// other, as values under one key of the current user. Every call opens the
// store, reads or writes one value and closes it again: nothing is cached, so a
// value written by another process is seen by the next read.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>

// The key every caller passes.
inline const QString kQevRegKey = QStringLiteral("\\SOFTWARE\\qev\\qevtrak\\");

// Writers create the key when missing. A store that cannot be written keeps
// its values and nothing is reported. Readers give their default when the
// value (or the store) cannot be found, and create a missing key of the
// program's own (under "\SOFTWARE\qev\") on the way.
//
// A value stored with another kind than its reader's (a text where an integer
// belongs, say: edited by hand, or left by an older version) never stops the
// caller: the reader gives its default, as for a missing value, and the user
// is told which setting was ignored and why, once per value and settings file
// in a run. The notice is logged at once and shown in a later turn of the
// application's event loop (through the message-box seam, MyMessageBox), so a
// read never opens a box in the middle of its caller and may run on any
// thread; the values ignored until the box shows are told in one box.
void WriteRegString(const QString& key, const QString& name, const QString& value);
QString ReadRegString(const QString& key, const QString& name, const QString& defaultValue);
void WriteRegInteger(const QString& key, const QString& name, int value);
// The stored integer, or -1 when the value does not exist.
int ReadRegInteger(const QString& key, const QString& name);
// ReadRegInteger with -1 (missing, or stored as -1) replaced by the default.
int ReadRegIntegerDef(const QString& key, const QString& name, int defaultValue);
void WriteRegFloat(const QString& key, const QString& name, double value);
double ReadRegFloat(const QString& key, const QString& name, double defaultValue);

// True exactly when "debug" holds the integer 1.
bool IsDebugMode();
// The program folder with a trailing separator, from "appPath" (filled with the
// running executable's folder when empty).
QString GetAppPath();

// ---------------------------------------------------------------------------
// Every value the program and the library keep under the key, with its kind
// and its default. Read and write them through ReadReg/WriteReg below so that
// name, kind and default always travel together.

struct RegText {
    const char* name;
    const char* defaultValue;
    const char* key = nullptr; // nullptr: kQevRegKey
};
struct RegInteger {
    const char* name;
    int defaultValue;
};
struct RegFloat {
    const char* name;
    double defaultValue;
};

namespace RegValues {
// Folder of the program with a trailing separator (see GetAppPath).
inline constexpr RegText AppPath{"appPath", ""};
// 1 = debug behaviour (see IsDebugMode); set by hand.
inline constexpr RegInteger Debug{"debug", 0};
// Window handle of the running main window, 0 = none.
inline constexpr RegInteger Handle{"Handle", 0};
// Session ticket during the hand-over to the library; empty otherwise.
inline constexpr RegText Ticket{"Ticket", ""};
// Plate that the main window is to show.
inline constexpr RegText GoToPlate{"GOTOPLATE", ""};
// Place chosen in place-selection mode, 0 = none.
inline constexpr RegInteger SelectedDestination{"selectedDestination", 0};
// Server address: what goes between "http://" and the service path (host or
// address, with a port when needed).
inline constexpr RegText ServerIP{"ServerIP", ""};
// Last address that was reached, offered again after a connection error.
inline constexpr RegText LastServerIP{"LastServerIP", ""};
// Installation identifier sent to the address-lookup page.
inline constexpr RegText InstallationID{"InstallationID", ""};
// Database name sent when the user logs in.
inline constexpr RegText Database{"database", ""};
// Name of the last user who logged in.
inline constexpr RegText LoginName{"loginname", ""};
// Set by hand: with loginname it makes the login log in by itself.
inline constexpr RegText Password{"password", ""};
// Dates of the search dialog; the default stands for no date.
inline constexpr double NoDate = -700000.0;
inline constexpr RegFloat SearchFromDate{"searchFromDate", NoDate};
inline constexpr RegFloat SearchToDate{"searchToDate", NoDate};
// Last preset chosen in the search dialog.
inline constexpr RegInteger SearchCombo{"searchCombo", 0};
// 1 = show the driver-messaging options.
inline constexpr RegInteger Garmin{"GARMIN", 1};
// Hours searched back for current positions; readers treat 0 as the default too.
inline constexpr RegInteger LastPosHours{"LASTPOSHOURS", 200};
// Seconds between position refreshes; readers treat 0 as the default too.
inline constexpr RegInteger LastPosRefreshTime{"LASTPOSREFRESHTIME", 120};
// 1 = open the side panel when GPS reads are searched.
inline constexpr RegInteger AutoOpenSideBar{"autoopensidebar", 1};
// Traffic-incident types: the texts "true" or "false".
inline constexpr RegText TipoDgtRetencion{"TIPODGT_RETENCION", "true"};
inline constexpr RegText TipoDgtCono{"TIPODGT_CONO", "true"};
inline constexpr RegText TipoDgtMeteorologica{"TIPODGT_METEOROLOGICA", "true"};
inline constexpr RegText TipoDgtPuertos{"TIPODGT_PUERTOS", "true"};
inline constexpr RegText TipoDgtObras{"TIPODGT_OBRAS", "true"};
inline constexpr RegText TipoDgtOtros{"TIPODGT_OTROS", "true"};
// Traffic-incident levels: 1 or 0.
inline constexpr RegInteger NivelVerde{"NIVELVERDE", 1};
inline constexpr RegInteger NivelAmarillo{"NIVELAMARILLO", 1};
inline constexpr RegInteger NivelRojo{"NIVELROJO", 1};
inline constexpr RegInteger NivelNegro{"NIVELNEGRO", 1};
// Position of the floating areas panel. The left edge's default depends on
// the screen: see AreaPanelLeftDefault.
inline constexpr const char* AreaPanelLeft = "areaPanelLeft";
inline constexpr RegInteger AreaPanelTop{"areaPanelTop", 60};
// The user's geographical location identifier, under a key of its own.
// The system's location; no default here: without it the user's locale tells
// (NationGeoId).
inline constexpr RegText Nation{"Nation", "", "\\Control panel\\International\\Geo\\"};
} // namespace RegValues

inline int AreaPanelLeftDefault(int screenWidth, int panelWidth) {
    return screenWidth - panelWidth - 20;
}

QString ReadReg(const RegText& value);
// ReadRegIntegerDef with the value's default.
int ReadReg(const RegInteger& value);
double ReadReg(const RegFloat& value);
void WriteReg(const RegText& value, const QString& text);
void WriteReg(const RegInteger& value, int number);
void WriteReg(const RegFloat& value, double number);

// ---------------------------------------------------------------------------
// Address lookup: turns an installation identifier into the addresses of its
// servers and its database name.

// Host (with a port when needed) of our address-lookup page.
inline const QString kLookupServerHost = QStringLiteral("lookup.qevtrak.net");

struct LookupServerOptions {
    QString host = kLookupServerHost;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{10000};
    // Raised (from any thread), ends the request at once, unanswered.
    const std::atomic<bool>* cancel = nullptr;
};

// Asks the lookup page for the identifier. False when the page cannot be
// reached or gives no answer (the outputs are then left alone), when the
// answer is not a JSON object, or when it holds an "error" text (the two
// addresses are then emptied). Otherwise true, with each of "private_url",
// "public_url" and "database" that the answer holds as a text copied out.
bool LookupServer(const QString& installationId, QString& privateUrl, QString& publicUrl,
                  QString& database);
bool LookupServer(const QString& installationId, QString& privateUrl, QString& publicUrl,
                  QString& database, const LookupServerOptions& options);

// The answer handling of LookupServer, for an answer already received (an
// empty answer counts as no answer).
bool ApplyLookupReply(const QByteArray& reply, QString& privateUrl, QString& publicUrl,
                      QString& database);

// The lookup page's address for an identifier, with the identifier
// percent-encoded.
QString LookupServerUrl(const QString& host, const QString& installationId);
