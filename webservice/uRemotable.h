#pragma once
// Data objects as XML text and back, text files, and deep copies.
//
// The XML text of a data object is one element "NodeName" in the maker's
// namespace (WebServiceGPS::kMakerNamespace) holding the object's fields as the
// service writes them: wire names and order, texts, dates, objects and arrays
// only when they hold a value, numbers, booleans and enumerations always. It
// carries no XML declaration. Report files, shared blocks and the vehicles'
// user lists keep data objects in this form.
//
// Text files are written in UTF-8 without a byte-order mark; reading takes a
// byte-order mark when there is one, else UTF-8 when the bytes are valid UTF-8,
// else Windows-1252 (files written by older versions of the program).

#include "webservice/WebServiceGPS.h"
#include "webservice/uTypeConv.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <concepts>
#include <optional>

namespace qev {

// ---- Text files -------------------------------------------------------------

// Writes the text to the file in UTF-8, replacing the file when it exists;
// no byte-order mark and no line end are added. The file is replaced whole or
// not at all. False, with the reason in error, when it cannot be written.
bool SaveTextToFile(const QString& fileName, QStringView text, QString* error = nullptr);

// The text of a file (see above for its encoding), or nothing, with the
// reason in error, when it cannot be read.
std::optional<QString> LoadTextFromFile(const QString& fileName, QString* error = nullptr);

// Bytes of a text file as text: by the byte-order mark, else UTF-8 when they
// are valid UTF-8, else Windows-1252.
QString DecodeText(QByteArrayView bytes);

// ---- XML text of data objects ---------------------------------------------------

// The type-erased forms: obj points to an object of the class that info
// describes.
QString RemotableToXML(const WebServiceGPS::ClassInfo& info, const void* obj);
// Reads the element of the text into obj: each child element fills the field
// of its name; fields without an element keep their values, and obj is left
// as it was when the text is not well-formed XML or a value cannot be read
// (false, with the reason in error).
bool XMLToRemotable(QStringView xml, const WebServiceGPS::ClassInfo& info, void* obj,
                    QString* error = nullptr);

// A task with its extra texts: the task's fields, then, when there are extra
// texts, an element "additionalInfo" holding one "string" element for each.
QString RemotableToXML(const RouteWithAdditionalInfo& obj);
bool XMLToRemotable(QStringView xml, RouteWithAdditionalInfo& obj, QString* error = nullptr);

template <class T>
QString RemotableToXML(const T& obj) {
    return RemotableToXML(WebServiceGPS::classInfo<T>(), &obj);
}

template <class T>
bool XMLToRemotable(QStringView xml, T& obj, QString* error = nullptr) {
    return XMLToRemotable(xml, WebServiceGPS::classInfo<T>(), &obj, error);
}

// Writes the object's XML text to a file (SaveTextToFile).
template <class T>
bool RemotableToXMLFile(const T& obj, const QString& fileName, QString* error = nullptr) {
    return SaveTextToFile(fileName, RemotableToXML(obj), error);
}

// Reads a file written by RemotableToXMLFile (or any file holding such an
// element) into obj, as XMLToRemotable does.
template <class T>
bool XMLFileToRemotable(const QString& fileName, T& obj, QString* error = nullptr) {
    const std::optional<QString> text = LoadTextFromFile(fileName, error);
    return text && XMLToRemotable(*text, obj, error);
}

// ---- Deep copies ----------------------------------------------------------------

// Makes target a copy of source, nested objects and arrays included; nothing
// is shared afterwards. A target of a class derived from the source's (a
// RouteWithAdditionalInfo from a Route) takes the source's fields and keeps
// its own. Fields that are empty in the source are empty in the target.
template <class Source, class Target>
requires std::derived_from<Target, Source> Target& CopyRemotable(const Source& source,
                                                                 Target& target) {
    static_cast<Source&>(target) = source;
    return target;
}

} // namespace qev
