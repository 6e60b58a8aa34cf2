/*
 * Turns a pugixml parse status into a short Spanish phrase for the user, and gives an empty string
 * on success.
 */
#include "platform/XmlFaultText.h"

QString xmlFaultText(pugi::xml_parse_status status) {
    switch (status) {
    case pugi::status_ok:
        return {};
    case pugi::status_file_not_found:
    // A missing file and a read failure share one phrase, so the user learns only that the file
    // could not be read.
    case pugi::status_io_error:
        return QStringLiteral("no se ha podido leer");
    case pugi::status_out_of_memory:
        return QStringLiteral("no hay memoria suficiente para leerlo");
    case pugi::status_internal_error:
    // An internal error and an invalid append root are faults of the reader, not of the text, and
    // are reported that way.
    case pugi::status_append_invalid_root:
        return QStringLiteral("el lector de XML ha fallado");
    case pugi::status_unrecognized_tag:
        return QStringLiteral("una etiqueta no se reconoce");
    case pugi::status_bad_pi:
        return QStringLiteral("una declaración o instrucción de proceso está mal formada");
    case pugi::status_bad_comment:
        return QStringLiteral("un comentario está mal formado");
    case pugi::status_bad_cdata:
        return QStringLiteral("una sección CDATA está mal formada");
    case pugi::status_bad_doctype:
        return QStringLiteral("la declaración del tipo de documento está mal formada");
    case pugi::status_bad_pcdata:
        return QStringLiteral("un texto entre etiquetas está mal formado");
    case pugi::status_bad_start_element:
        return QStringLiteral("una etiqueta de apertura está mal formada");
    case pugi::status_bad_attribute:
        return QStringLiteral("un atributo está mal formado");
    case pugi::status_bad_end_element:
        return QStringLiteral("una etiqueta de cierre está mal formada");
    // Covers both a closing tag that names another element and one that never comes.
    case pugi::status_end_element_mismatch:
        return QStringLiteral("una etiqueta de cierre no corresponde a la abierta o falta");
    case pugi::status_no_document_element:
        return QStringLiteral("no tiene ningún elemento");
    }
    // The switch has no default, so a status outside the listed enumerators reaches this generic
    // phrase.
    return QStringLiteral("no se puede leer");
}
