// The save dialog of the exports: in Spanish throughout, the file list's
// dates too, whatever the system's language is.

#include "fleet/uDesktopFiles.h"
#include "tests/support/FileListRows.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sizes, kinds and dates of the list, as a user under LANG=C saw them in
// English.
TEST(DesktopFiles, TheSaveDialogListsFilesInSpanish) {
    const SpanishDefaultLocale spanish;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FillListedFolder(folder.path());

    const auto dialog =
        MakeSaveFileDialog(nullptr, QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx"));
    dialog->setDirectory(folder.path());
    EXPECT_EQ(ShownFileRow(*dialog, QStringLiteral("mensajes.xlsx")),
              (QStringList{QStringLiteral("1,50 KiB"), QStringLiteral("Archivo xlsx"),
                           QString::fromUtf8(kListedDate)}));
    EXPECT_EQ(ShownFileRow(*dialog, QStringLiteral("informes")),
              (QStringList{QString(), QStringLiteral("Carpeta"), QString::fromUtf8(kListedDate)}));
}

} // namespace
