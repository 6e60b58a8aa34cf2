#include "webservice/uTypeConv.h"

#include <algorithm>
#include <optional>

namespace qev {

using namespace WebServiceGPS;

namespace {

// The decimal number in the `length` characters from 1-based character
// `position`, or in as many of them as the text has; nothing when that piece
// is empty or not all digits.
std::optional<int> numberAt(QStringView text, qsizetype position, qsizetype length) {
    const qsizetype start = position - 1;
    if (start >= text.size())
        return std::nullopt;
    const QStringView piece = text.sliced(start, std::min(length, text.size() - start));
    int value = 0;
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

double WSTextToDateTime(QStringView text) {
    constexpr double unreadable = -1;
    if (text.size() < 8 || text.contains(u'/'))
        return unreadable;
    const auto day = numberAt(text, 1, 2);
    const auto month = numberAt(text, 4, 2);
    const auto year = numberAt(text, 7, 4);
    const auto hour = numberAt(text, 12, 2);
    const auto minute = numberAt(text, 15, 2);
    const auto second = text.size() > 16 ? numberAt(text, 18, 2) : std::optional<int>(0);
    if (!day || !month || !year || !hour || !minute || !second)
        return unreadable;
    return EncodeDateTime(*year, *month, *day, *hour, *minute, *second).value_or(unreadable);
}

QString UserPrivilegeNames() {
    QString names;
    for (const char* name : enumInfo<UserPrivilege>().values) {
        if (!names.isEmpty())
            names += u',';
        names += QLatin1String(name);
    }
    return names;
}

namespace {

// The caption of an enumeration value from a table by ordinal; values past
// the end of the table have none.
template <class Enum, std::size_t N>
QString captionOf(Enum value, const char* const (&captions)[N]) {
    const auto ordinal = static_cast<std::size_t>(value);
    return ordinal < N ? QString::fromUtf8(captions[ordinal]) : QString();
}

} // namespace

QString MenuActionCaption(MenuAction action) {
    // MANone, MALoad, MAUnload, MAIncident, MAFuelAndKm, MASetGPSRoute
    static const char* const captions[] = {
        "", "Carga", "Descarga", "Incidencia", "Kilómetros y litros (km.) (l.)", ""};
    return captionOf(action, captions);
}

QString TypeMessageGarminCaption(TypeMessageGarmin kind) {
    // GarminNone, the two A604 server-to-client texts, D602 yes/no,
    // acknowledgement, status; the other kinds have none.
    static const char* const captions[] = {
        "", "Simple", "Simple", "Sí/No", "Con confirmación de lectura", "Múltiples respuestas"};
    return captionOf(kind, captions);
}

QString GarminAnswerCaption(TypeMessageGarminClientToServer state) {
    // None, Yes, No, Ok, Error, UnRead, Read, NotFoudOrDeleted, Pending
    static const char* const captions[] = {"",
                                           "Respuesta: Sí",
                                           "Respuesta: No",
                                           "Confirmado",
                                           "Error",
                                           "No leído",
                                           "Leído",
                                           "No encontrado/Borrado",
                                           "Pendiente de recepción"};
    return captionOf(state, captions);
}

QString JoinArrayOfString(const ArrayOfString& items, QStringView separator) {
    QString text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
    return text;
}

ArrayOfString SplitToArrayOfString(QStringView text, QStringView separator) {
    ArrayOfString items;
    if (separator.isEmpty()) {
        for (const QChar c : text)
            items.emplace_back(c);
        return items;
    }
    qsizetype start = 0;
    for (qsizetype found; (found = text.indexOf(separator, start)) >= 0;
         start = found + separator.size())
        items.push_back(text.sliced(start, found - start).toString());
    if (start < text.size())
        items.push_back(text.sliced(start).toString());
    return items;
}

} // namespace qev
