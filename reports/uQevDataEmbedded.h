#pragma once
// A module of the product suite as the main application's menus describe it,
// with its privileges, and the texts its privileges travel in.

#include "reports/uQevCommonData.h"

#include <optional>

namespace qev::reports {

// Items joined by the delimiter; an item holding a space or control
// character, a double quote or the delimiter is put in double quotes (inner
// quotes doubled). A single empty item gives "".
QString DelimitedText(const QStringList& items, QChar delimiter);
// The reverse: items separated by the delimiter or by spaces and control
// characters, double quotes grouping. Comma text is this with ','.
QStringList SplitDelimited(const QString& text, QChar delimiter);

// A privilege from its fields (name, caption, default): a missing caption is
// empty; the default is true unless the third field is the text False (any
// case). Null when the name or the caption is empty.
std::optional<TPrivilegeDef> PrivilegeFromFields(const QStringList& fields);
// One privilege as comma text: name, caption, True or False.
QString PrivilegeCommaText(const TPrivilegeDef& p);

// The module's privilege list as "PrivilegesStr_DontUse" holds it, and back.
QString PrivilegesToStr(const TPrivilegeDefArray& privileges);
TPrivilegeDefArray PrivilegesFromStr(const QString& text);

class TStandardPrivileges {
public:
    bool Edit = true, New = true, Delete = true, Browse = true;
    // One letter for each privilege that is off, in the order N E B D.
    QString toStr() const;
    // Each privilege on unless its capital letter occurs in the text.
    void fromStr(const QString& text);
};

class TQevDataEmbedded : public TQevSavedData {
public:
    static QString staticClassName() { return QStringLiteral("TQevDataEmbedded"); }
    QString className() const override { return staticClassName(); }

    QString DisplayName;
    bool HideForm = false;
    QString MenuText, MenuPath;
    int MenuOrder = 0;
    QString CommandLine;
    QStringList Description;
    QString IDString, CustomizationID;
    bool NoCheckPrivileges = false;
    TStandardPrivileges StandardPrivileges;
    TPrivilegeDefArray Privileges;

    void writeProperties(StreamedComponent& c) const override;
    void readProperty(const QString& name, const StreamValue& v) override;
};

} // namespace qev::reports
