/*
 * Declares the window functions that report scripts call, and answers those calls by name.
 * DeclareReportFunctions makes the names known to the script compiler. AnswerReportFunction is
 * then called with the upper-case name of each call. It answers the user, StringReplace, the null
 * date and the two date and geocoding text helpers itself. It hands the six window functions to a
 * ReportFunctionsHost. For any other name it gives no answer, so its caller can try others.
 */
#include "reports/uReportFunctions.h"

#include "platform/report/Report.h"
#include "session/uCommonFunctions.h"
#include "session/uLoginFlow.h"
#include "webservice/uTypeConv.h"

namespace qev::reports {

namespace {

// The grid components' null date.
constexpr int kNullDate = -700000;

const char* const kDeclarations[] = {
    "procedure SetSQLToLaunch(aSQL: string)",
    "function UserID: string",
    "function SQLToLaunch: string",
    // Every occurrence, case-sensitive; it takes the place of the three-text
    // form of the script library's StringReplace (the engine wants a result
    // type where the old declaration had none).
    "function StringReplace(aString, old, new: string): string",
    "function nullDate: TDatetime",
    "function plates: string",
    "function reverseGeocoding(lat, lon: double): string",
    "function translateReverseGeocoding(aString: string): string",
    "procedure showPleaseWaitWindow(aMessage: string)",
    "procedure hidePleaseWaitWindow",
    "function FechaCadenaFormatoQevADateTime(strFecha : String): TDateTime",
};

// Gives the n-th argument as text, dereferenced so that a variable passed by reference gives its
// value; a missing argument gives an empty text.
QString Arg(const script::ValueList& args, size_t n) {
    return n < args.size() ? args[n].deref().toString() : QString();
}

// Gives the n-th argument as a number; a missing argument gives 0.0.
double FloatArg(const script::ValueList& args, size_t n) {
    return n < args.size() ? args[n].deref().toFloat() : 0.0;
}

} // namespace

void DeclareReportFunctions(report::Report& report) {
    for (const char* declaration : kDeclarations)
        report.declareFunction(QString::fromUtf8(declaration));
}

std::optional<script::Value> AnswerReportFunction(ReportFunctionsHost* host, const QString& name,
                                                  const script::ValueList& args) {
    if (name == QLatin1String("USERID"))
        return script::Value(SessionUserId);
    // An empty old text replaces nothing, so the text comes back as given; otherwise every
    // occurrence is replaced, e.g. ("a-b-c", "-", "+") gives "a+b+c".
    if (name == QLatin1String("STRINGREPLACE")) {
        QString text = Arg(args, 0);
        const QString old = Arg(args, 1);
        if (!old.isEmpty())
            text.replace(old, Arg(args, 2), Qt::CaseSensitive);
        return script::Value(text);
    }
    if (name == QLatin1String("NULLDATE"))
        return script::Value(kNullDate);
    if (name == QLatin1String("TRANSLATEREVERSEGEOCODING"))
        return script::Value(TranslateReverseGeocoding(Arg(args, 0)));
    if (name == QLatin1String("FECHACADENAFORMATOQEVADATETIME"))
        return script::Value::date(WSTextToDateTime(Arg(args, 0)));
    // Only these six need the window; any other name is not answered here, and the caller gets
    // nullopt.
    const bool windowFunction =
        name == QLatin1String("SETSQLTOLAUNCH") || name == QLatin1String("SQLTOLAUNCH") ||
        name == QLatin1String("PLATES") || name == QLatin1String("REVERSEGEOCODING") ||
        name == QLatin1String("SHOWPLEASEWAITWINDOW") ||
        name == QLatin1String("HIDEPLEASEWAITWINDOW");
    if (!windowFunction)
        return std::nullopt;
    // Without a host, a known window function still answers with an empty value, so the script's
    // call succeeds and does nothing.
    if (!host)
        return script::Value();
    if (name == QLatin1String("SETSQLTOLAUNCH"))
        host->SetSQLToLaunch(Arg(args, 0));
    else if (name == QLatin1String("SQLTOLAUNCH"))
        return script::Value(host->SQLToLaunch());
    else if (name == QLatin1String("PLATES"))
        return script::Value(host->Plates());
    else if (name == QLatin1String("REVERSEGEOCODING"))
        return script::Value(host->ReverseGeocode(FloatArg(args, 0), FloatArg(args, 1)));
    else if (name == QLatin1String("SHOWPLEASEWAITWINDOW"))
        host->ShowPleaseWaitWindow(Arg(args, 0));
    else
        host->HidePleaseWaitWindow();
    // The three procedures (SETSQLTOLAUNCH and the two please-wait ones) fall through to here and
    // answer an empty value.
    return script::Value();
}

// Single quotes become double ones before the JSON is read: {'display_name':'X'} is read as
// {"display_name":"X"} and gives X.
QString TranslateReverseGeocoding(const QString& answer) {
    QString json = answer;
    json.replace(QLatin1Char('\''), QLatin1Char('"'));
    return GetJsonStringValue(json, QStringLiteral("display_name"));
}

// For example, the plates A1 and B2 give "A1","B2" with the double quotes; an empty list gives an
// empty text.
QString PlatesText(const QStringList& plates) {
    QStringList quoted;
    for (const QString& plate : plates)
        quoted.append(QLatin1Char('"') + plate + QLatin1Char('"'));
    return quoted.join(QLatin1Char(','));
}

} // namespace qev::reports
