/*
 * Converts between the design XML and a ReportObject tree with pugixml. Reading first checks that
 * the root is a registered class with the Report role. readObject then recurses over the elements:
 * attributes set Name and known properties, and each element of a registered class becomes a
 * child. Whatever it cannot take is stored as text on its object. Writing mirrors this:
 * writeObject emits Name, the non-default properties, the kept attributes, the children and then
 * the kept elements. Kept elements therefore come back after the known children.
 */
#include "ReportDesignText.h"

#include "platform/XmlFaultText.h"

#include <QSet>
#include <pugixml.hpp>

#include <sstream>

namespace qev::report {

namespace {

// Deeper nesting than any design needs; refused instead of recursing on.
constexpr int kMaxDepth = 64;

QString fromUtf8(const char* s) {
    return QString::fromUtf8(s);
}

// Raw format, with no indentation or declaration, so writeObject can parse the text back as a
// fragment.
QString elementText(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

bool readObject(const pugi::xml_node& node, ReportObject& obj, int depth, QString* error) {
    // Checked on entry, so the root is depth 0 and its 64th nested level is still read.
    if (depth > kMaxDepth) {
        if (error)
            *error = QStringLiteral("El diseño tiene demasiados niveles de objetos.");
        return false;
    }
    for (const pugi::xml_attribute& a : node.attributes()) {
        const QString name = fromUtf8(a.name());
        const QString value = fromUtf8(a.value());
        // Name, in any case, sets the object's name rather than a property.
        if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
            obj.setName(value);
            continue;
        }
        const int i = obj.propertyIndex(name);
        // A value this version cannot read is kept as it stands.
        if (i < 0 || !obj.setValueText(i, value))
            obj.extraAttributes.append({name, value});
    }
    for (const pugi::xml_node& c : node.children()) {
        // Only element nodes count; text and comments between elements are not kept.
        if (c.type() != pugi::node_element)
            continue;
        // create answers null for an unregistered class; the whole element, its subtree included,
        // is then kept as one text.
        auto child = ReportObject::create(fromUtf8(c.name()));
        if (!child) {
            obj.extraElements << elementText(c);
            continue;
        }
        // The child joins the tree before its own content is read. A failure at any depth stops
        // the whole read, and readDesign discards the tree.
        ReportObject* raw = obj.insertChild(std::move(child));
        if (!readObject(c, *raw, depth + 1, error))
            return false;
    }
    return true;
}

void writeObject(pugi::xml_node parent, const ReportObject& obj) {
    pugi::xml_node node = parent.append_child(obj.className().toUtf8().constData());
    // The first writer of a name wins, so the order of the calls below decides which value a
    // duplicate keeps.
    QSet<QString> written; // upper case: XML allows each attribute once
    auto attribute = [&](const QString& name, const QString& value) {
        if (!written.contains(name.toUpper())) {
            written.insert(name.toUpper());
            node.append_attribute(name.toUtf8().constData()) = value.toUtf8().constData();
        }
    };
    // Name goes first, so a kept attribute spelt "name" in another case is dropped.
    if (!obj.name().isEmpty())
        attribute(QStringLiteral("Name"), obj.name());
    for (int i = 0; i < obj.propertyCount(); ++i)
        if (!obj.isDefault(i))
            attribute(obj.propertyInfo(i).name, obj.valueText(i));
    // A kept attribute that names a property given a value since yields to it.
    for (const auto& [name, value] : obj.extraAttributes)
        attribute(name, value);
    for (const auto& c : obj.children())
        writeObject(node, *c);
    // Kept elements follow the written children; a text that does not parse adds nothing.
    for (const QString& text : obj.extraElements) {
        pugi::xml_document fragment;
        const QByteArray utf8 = text.toUtf8();
        if (fragment.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_full,
                                 pugi::encoding_utf8))
            for (const pugi::xml_node& n : fragment.children())
                node.append_copy(n);
    }
}

} // namespace

std::unique_ptr<ReportObject> readDesign(const QByteArray& utf8, QString* error) {
    auto fail = [&](const QString& why) -> std::unique_ptr<ReportObject> {
        if (error)
            *error = QStringLiteral("El texto no es un diseño de informe: ") + why;
        return nullptr;
    };
    // Whitespace-only text is refused before parsing.
    if (utf8.trimmed().isEmpty())
        return fail(QStringLiteral("está vacío."));
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(utf8.constData(), size_t(utf8.size()),
                                                     pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        // Where the reader stopped, as a text editor counts it.
        const QByteArray before = utf8.left(qsizetype(std::max<ptrdiff_t>(0, r.offset)));
        const qsizetype lineStart = before.lastIndexOf('\n') + 1;
        return fail(QStringLiteral("XML no válido en la línea %1, columna %2: %3.")
                        .arg(before.count('\n') + 1)
                        .arg(QString::fromUtf8(before.mid(lineStart)).size() + 1)
                        .arg(xmlFaultText(r.status)));
    }
    const pugi::xml_node root = doc.document_element();
    const QString rootName = fromUtf8(root.name());
    const ClassInfo* cls = ClassRegistry::instance().find(rootName);
    // An unregistered root, or one whose class is not a report, is refused.
    if (!cls || cls->role != Role::Report)
        return fail(QStringLiteral("su elemento raíz es «%1», no un informe.").arg(rootName));
    auto report = ReportObject::create(rootName);
    QString why;
    if (!readObject(root, *report, 0, &why))
        return fail(why);
    return report;
}

std::unique_ptr<ReportObject> readDesign(const QString& text, QString* error) {
    return readDesign(text.toUtf8(), error);
}

QString writeDesign(const ReportObject& root) {
    pugi::xml_document doc;
    // The declaration names UTF-8, the encoding doc.save writes.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    writeObject(doc, root);
    std::ostringstream out;
    // Indented two spaces per level.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

} // namespace qev::report
