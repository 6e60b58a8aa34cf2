#include "session/dTranslate.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

TdmTranslate* dmTranslate = nullptr;

const std::vector<std::pair<QString, QString>>& StandardDialogTexts() {
    static const std::vector<std::pair<QString, QString>> texts = {
        // Titles of the standard message dialogs.
        {QStringLiteral("Warning"), QStringLiteral("Advertencia")},
        {QStringLiteral("Error"), QStringLiteral("Error")},
        {QStringLiteral("Information"), QStringLiteral("Información")},
        {QStringLiteral("Confirm"), QStringLiteral("Confirmar")},
        // Buttons and help texts.
        {QStringLiteral("&Yes"), QStringLiteral("&Si")},
        {QStringLiteral("&No"), QStringLiteral("&No")},
        {QStringLiteral("OK"), QStringLiteral("OK")},
        {QStringLiteral("Cancel"), QStringLiteral("Cancelar")},
        {QStringLiteral("&Help"), QStringLiteral("&Ayuda")},
        {QStringLiteral("No help available"), QStringLiteral("No hay ayuda disponible")},
        {QStringLiteral("Help"), QStringLiteral("Ayuda")},
        {QStringLiteral("&Abort"), QStringLiteral("&Abortar")},
        {QStringLiteral("&Retry"), QStringLiteral("&Reintentar")},
        {QStringLiteral("&Ignore"), QStringLiteral("&Ignorar")},
        {QStringLiteral("&All"), QStringLiteral("&Todo")},
        {QStringLiteral("N&o to All"), QStringLiteral("N&o a todo")},
        {QStringLiteral("Yes to &All"), QStringLiteral("Si &a todo")},
        // The same buttons as Qt's themes spell them.
        {QStringLiteral("Abort"), QStringLiteral("Abortar")},
        {QStringLiteral("Retry"), QStringLiteral("Reintentar")},
        {QStringLiteral("Ignore"), QStringLiteral("Ignorar")},
        {QStringLiteral("&OK"), QStringLiteral("&OK")},
        {QStringLiteral("&Cancel"), QStringLiteral("&Cancelar")},
        // Qt's other standard buttons, so that no box mixes languages.
        {QStringLiteral("Close"), QStringLiteral("Cerrar")},
        {QStringLiteral("&Close"), QStringLiteral("&Cerrar")},
        {QStringLiteral("Save"), QStringLiteral("Guardar")},
        {QStringLiteral("&Save"), QStringLiteral("&Guardar")},
        {QStringLiteral("Save All"), QStringLiteral("Guardar todo")},
        {QStringLiteral("Open"), QStringLiteral("Abrir")},
        {QStringLiteral("Discard"), QStringLiteral("Descartar")},
        {QStringLiteral("Close without Saving"), QStringLiteral("Cerrar sin guardar")},
        {QStringLiteral("Apply"), QStringLiteral("Aplicar")},
        {QStringLiteral("Reset"), QStringLiteral("Restablecer")},
        {QStringLiteral("Restore Defaults"), QStringLiteral("Restaurar valores predeterminados")},
        {QStringLiteral("Show Details..."), QStringLiteral("Mostrar detalles...")},
        {QStringLiteral("Hide Details..."), QStringLiteral("Ocultar detalles...")},
    };
    return texts;
}

namespace {

struct TextTable {
    QMutex mutex;
    QHash<QString, QString> texts;

    TextTable() {
        for (const auto& [source, spanish] : StandardDialogTexts())
            texts.insert(source, spanish);
    }
};

TextTable& Table() {
    static TextTable table;
    return table;
}

} // namespace

QString SpanishStandardText(const QString& source) {
    TextTable& table = Table();
    QMutexLocker lock(&table.mutex);
    return table.texts.value(source);
}

void HookResourceString(const QString& source, const QString& text) {
    TextTable& table = Table();
    QMutexLocker lock(&table.mutex);
    table.texts.insert(source, text);
}

TdmTranslate::TdmTranslate(QObject* parent) : QTranslator(parent) {}

TdmTranslate::~TdmTranslate() {
    if (QCoreApplication::instance())
        QCoreApplication::removeTranslator(this);
}

QString TdmTranslate::translate(const char* context, const char* sourceText,
                                const char* /*disambiguation*/, int /*n*/) const {
    // Only Qt's own classes: our own texts are Spanish already, and a text
    // such as "Error" in another component must stay as it is.
    if (!context || context[0] != 'Q' || !sourceText)
        return {};
    return SpanishStandardText(QString::fromUtf8(sourceText));
}

namespace {

// Qt's own Spanish catalogue (the context menus, the calendar, the file and
// colour dialogs...), installed before ours so that the standard texts above
// take precedence over it; and the locale that was the default before.
QTranslator* qtSpanish = nullptr;
QLocale previousLocale;

} // namespace

void CreateDmTranslate() {
    if (dmTranslate)
        return;
    // Dates, numbers and names read in Spanish whatever the system's language.
    previousLocale = QLocale();
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    auto* qt = new QTranslator;
    if (qt->load(QLocale(QLocale::Spanish), QStringLiteral("qt"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qtSpanish = qt;
        QCoreApplication::installTranslator(qtSpanish);
    } else {
        delete qt;
    }
    dmTranslate = new TdmTranslate;
    QCoreApplication::installTranslator(dmTranslate);
}

void FreeDmTranslate() {
    if (!dmTranslate)
        return;
    delete dmTranslate;
    dmTranslate = nullptr;
    delete qtSpanish; // a translator removes itself from the application
    qtSpanish = nullptr;
    QLocale::setDefault(previousLocale);
}
