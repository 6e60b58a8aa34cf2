#pragma once
// Sending a problem report or a suggestion to the support service, and the
// share links of the sharing dialog; no widgets.

#include <QString>
#include <QStringList>
#include <functional>

// The report kinds of the feedback dialog.
inline constexpr int kReportKindError = 1;
inline constexpr int kReportKindSuggestion = 3;

// The text between the first and the second separator ("/" or "\", two in a
// row counting as one): the host and port of "http://host:port/path".
QString GetURLHost(const QString& url);

// Sends the report (kind 1 or 3) with the session's server and user. A
// failed attempt shows its reason with "Reintentar" and "Cancelar":
// retrying starts a new attempt, cancelling ends with false. After a
// successful call the thanks box is shown and the result is true.
bool SendUserReport(int kind, const QString& base64FileContent, const QString& comment);

// The share entries, in the list's order.
enum class ShareTarget { Email = 0, Facebook = 1, Twitter = 2 };
// The link a share entry opens (blanks and accented letters as they are).
QString ShareLink(ShareTarget target);
// The links of the checked entries (indexed by ShareTarget) in the order
// they open: Facebook, Twitter, then e-mail.
QStringList ShareLinksToOpen(const bool checked[3]);
