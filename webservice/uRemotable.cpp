/*
 * Converts data objects to their XML text and back, and reads and writes text files. Writing
 * builds a document whose single root holds one element in the maker's namespace, lets a field
 * writer fill that element, and returns only the element's text. Reading parses the already
 * decoded text and hands its document element to a field reader that may throw SoapException. Both
 * XMLToRemotable forms read into a copy and write it back only on success. Loading a file decodes
 * its bytes with DecodeText.
 */
#include "webservice/uRemotable.h"

#include "platform/Windows1252.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <array>
#include <functional>

namespace qev {

using namespace WebServiceGPS;

// ---- Text files -------------------------------------------------------------

QString DecodeText(QByteArrayView bytes) {
    // A byte-order mark, when present, decides the encoding.
    if (const auto marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked);
        return decoder(bytes);
    }
    // Without a mark the bytes are tried as UTF-8. A single invalid sequence sets hasError, and
    // then the whole input is decoded again as Windows-1252.
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return FromWindows1252(bytes);
}

bool SaveTextToFile(const QString& fileName, QStringView text, QString* error) {
    QSaveFile file(fileName);
    // In a folder where no new file may be made, an existing file is rewritten in place.
    file.setDirectWriteFallback(true);
    const QByteArray bytes = text.toUtf8();
    // Each step must succeed, and a short write counts as a failure. The target is replaced only
    // by commit.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
    return false;
}

std::optional<QString> LoadTextFromFile(const QString& fileName, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own, so the device error is checked afterwards. An
    // empty file gives an empty text.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return std::nullopt;
    }
    return DecodeText(bytes);
}

// ---- XML text of data objects ---------------------------------------------------

namespace {

constexpr char nodeName[] = "NodeName";
constexpr char additionalInfoName[] = "additionalInfo";

using FieldsWriter = std::function<void(pugi::xml_node)>;
using FieldsReader = std::function<void(pugi::xml_node)>; // may throw SoapException

QString toXml(const FieldsWriter& writeAll) {
    pugi::xml_document document;
    // The namespace attribute sits on the object's element, and only that element is serialized,
    // so "MyRootNode" never appears in the output.
    pugi::xml_node node = document.append_child("MyRootNode").append_child(nodeName);
    node.append_attribute("xmlns") = kMakerNamespace;
    writeAll(node);
    return QString::fromStdString(xmlText(node));
}

bool fromXml(QStringView xml, const FieldsReader& readAll, QString* error) {
    // The text is decoded already: an encoding that a declaration names does
    // not apply. Texts of blanks alone are kept as they are.
    const QByteArray bytes = xml.toUtf8();
    pugi::xml_document document;
    // parse_ws_pcdata keeps text nodes made only of blanks, so a field holding spaces reads back
    // unchanged.
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.constData(), std::size_t(bytes.size()),
                             pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed) {
        if (error)
            *error = QStringLiteral("El texto no es un XML válido: %1.")
                         .arg(XmlParseFailureText(parsed));
        return false;
    }
    // A text holding only a declaration or comments parses without error but has no element to
    // read.
    if (!document.document_element()) {
        if (error)
            *error = QStringLiteral("El texto XML no contiene ningún elemento.");
        return false;
    }
    try {
        readAll(document.document_element());
    } catch (const SoapException& e) {
        if (error)
            *error = e.error().message;
        return false;
    }
    return true;
}

} // namespace

QString RemotableToXML(const ClassInfo& info, const void* obj) {
    return toXml([&](pugi::xml_node node) { writeFields(node, info, obj); });
}

bool XMLToRemotable(QStringView xml, const ClassInfo& info, void* obj, QString* error) {
    // Read into a copy so that a failure halfway leaves obj as it was.
    void* copy = info.create();
    // Copying obj into the fresh object first means that fields without an element keep obj's
    // values.
    info.copy(copy, obj);
    const bool read = fromXml(
        xml, [&](pugi::xml_node node) { readFields(node, info, copy); }, error);
    if (read)
        info.copy(obj, copy);
    info.destroy(copy);
    return read;
}

QString RemotableToXML(const RouteWithAdditionalInfo& obj) {
    return toXml([&](pugi::xml_node node) {
        // The Route part's fields come first, then the optional list.
        writeFields<Route>(node, obj);
        if (obj.additionalInfo.empty())
            return;
        pugi::xml_node list = node.append_child(additionalInfoName);
        for (const QString& text : obj.additionalInfo)
            list.append_child("string").text().set(text.toStdString().c_str());
    });
}

bool XMLToRemotable(QStringView xml, RouteWithAdditionalInfo& obj, QString* error) {
    RouteWithAdditionalInfo copy = obj;
    const bool read = fromXml(
        xml,
        [&](pugi::xml_node node) {
            readFields<Route>(node, copy);
            // Children are matched through localName. Every "additionalInfo" element clears the
            // list before filling it, so with several such elements the last one wins, and an
            // empty one leaves the list empty.
            for (pugi::xml_node child : node.children()) {
                if (child.type() != pugi::node_element ||
                    localName(child.name()) != additionalInfoName)
                    continue;
                copy.additionalInfo.clear();
                // Only element children count; each one's first text becomes a line.
                for (pugi::xml_node item : child.children())
                    if (item.type() == pugi::node_element)
                        copy.additionalInfo.push_back(QString::fromUtf8(item.child_value()));
            }
        },
        error);
    if (read)
        obj = std::move(copy);
    return read;
}

} // namespace qev
