#pragma once
// The English texts that Qt and Leaflet show by default, which a Spanish
// user must never meet: context menus, calendars and date edits, standard
// buttons, the map's zoom buttons and popups.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace englishdefaults {

// Phrases found anywhere in a text.
inline const QStringList& Phrases() {
    static const QStringList phrases = {
        QStringLiteral("Select All"),  QStringLiteral("Zoom in"),    QStringLiteral("Zoom out"),
        QStringLiteral("Close popup"), QStringLiteral("Yes to All"), QStringLiteral("No to All"),
    };
    return phrases;
}

// Words that count only as whole words, with their capital as Qt writes them.
inline const QStringList& Words() {
    static const QStringList words = {
        QStringLiteral("Undo"),    QStringLiteral("Redo"),      QStringLiteral("Cut"),
        QStringLiteral("Copy"),    QStringLiteral("Paste"),     QStringLiteral("Delete"),
        QStringLiteral("Cancel"),  QStringLiteral("Close"),     QStringLiteral("Save"),
        QStringLiteral("Open"),    QStringLiteral("Apply"),     QStringLiteral("Yes"),
        QStringLiteral("Help"),    QStringLiteral("Discard"),   QStringLiteral("Marker"),
        QStringLiteral("January"), QStringLiteral("February"),  QStringLiteral("March"),
        QStringLiteral("April"),   QStringLiteral("May"),       QStringLiteral("June"),
        QStringLiteral("July"),    QStringLiteral("August"),    QStringLiteral("September"),
        QStringLiteral("October"), QStringLiteral("November"),  QStringLiteral("December"),
        QStringLiteral("Jan"),     QStringLiteral("Feb"),       QStringLiteral("Mar"),
        QStringLiteral("Apr"),     QStringLiteral("Jun"),       QStringLiteral("Jul"),
        QStringLiteral("Aug"),     QStringLiteral("Sep"),       QStringLiteral("Oct"),
        QStringLiteral("Nov"),     QStringLiteral("Dec"),       QStringLiteral("Monday"),
        QStringLiteral("Tuesday"), QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
        QStringLiteral("Friday"),  QStringLiteral("Saturday"),  QStringLiteral("Sunday"),
        QStringLiteral("Mon"),     QStringLiteral("Tue"),       QStringLiteral("Wed"),
        QStringLiteral("Thu"),     QStringLiteral("Fri"),       QStringLiteral("Sat"),
        QStringLiteral("Sun"),
    };
    return words;
}

// The English default that text shows, or an empty text. Accelerator marks
// and a shortcut after a tab are not part of what is read.
inline QString FoundIn(QString text) {
    text = text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    for (const QString& phrase : Phrases())
        if (text.contains(phrase))
            return phrase;
    static const QRegularExpression nonLetters(QStringLiteral("[^\\p{L}]+"));
    const QStringList words = text.split(nonLetters, Qt::SkipEmptyParts);
    for (const QString& word : words)
        if (Words().contains(word))
            return word;
    return {};
}

} // namespace englishdefaults
