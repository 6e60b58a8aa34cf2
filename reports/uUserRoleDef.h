#pragma once
// Names of the standard privileges and their captions, as the suite's user
// and role administration shows them.

#include <QList>
#include <QString>
#include <array>
#include <utility>

namespace qev::reports {

// A privilege as the suite names it; this program registers none of its own.
struct TUserRolePrivilegeName {
    QString name, caption, description;
};
using TArrUserRolePrivilegeName = QList<TUserRolePrivilegeName>;

// Key and caption of each standard privilege.
inline const std::array<std::pair<const char*, const char*>, 4>& StandardPrivilegeCaptions() {
    static const std::array<std::pair<const char*, const char*>, 4> table{{
        {"New", "Dar de alta nuevo"},
        {"Delete", "Eliminar"},
        {"Update", "Modificar"},
        {"Browse", "Consulta"},
    }};
    return table;
}

} // namespace qev::reports
