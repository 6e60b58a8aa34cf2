// The program's file dialogs: every kind lists sizes, kinds and dates in
// Spanish and speaks Spanish, whatever the system's language is.

#include "platform/FileDialogs.h"
#include "tests/support/FileListRows.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct DialogCase {
    const char* name;
    qev::FileDialogKind kind;
    const char* lookIn;
    const char* fileName;
    const char* accept;
    bool listsFiles;
};

void PrintTo(const DialogCase& c, std::ostream* out) {
    *out << c.name;
}

class FileDialogs : public testing::TestWithParam<DialogCase> {};

// Under LANG=C a dialog of Qt's one-call functions listed "14 Dec 2026",
// "Folder" and "1.50 KiB", and its labels were English.
TEST_P(FileDialogs, ListFilesAndSpeakInSpanish) {
    const DialogCase& c = GetParam();
    const SpanishDefaultLocale spanish;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FillListedFolder(folder.path());

    const auto dialog = qev::MakeFileDialog(
        nullptr, c.kind, QStringLiteral("Exportar"),
        QStringLiteral("Excel (*.xlsx);;Todos los archivos (*)"), folder.path());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Exportar"));
    EXPECT_EQ(dialog->labelText(QFileDialog::LookIn), QString::fromUtf8(c.lookIn));
    EXPECT_EQ(dialog->labelText(QFileDialog::FileName), QString::fromUtf8(c.fileName));
    EXPECT_EQ(dialog->labelText(QFileDialog::FileType), QStringLiteral("Tipo:"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QString::fromUtf8(c.accept));
    EXPECT_EQ(dialog->labelText(QFileDialog::Reject), QStringLiteral("Cancelar"));

    EXPECT_EQ(ShownFileRow(*dialog, QStringLiteral("informes")),
              (QStringList{QString(), QStringLiteral("Carpeta"), QString::fromUtf8(kListedDate)}));
    if (c.listsFiles) {
        EXPECT_EQ(ShownFileRow(*dialog, QStringLiteral("mensajes.xlsx")),
                  (QStringList{QStringLiteral("1,50 KiB"), QStringLiteral("Archivo xlsx"),
                               QString::fromUtf8(kListedDate)}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, FileDialogs,
    testing::Values(
        DialogCase{"Save", qev::FileDialogKind::Save, "Guardar en:", "Nombre:", "Guardar", true},
        DialogCase{"Open", qev::FileDialogKind::Open, "Buscar en:", "Nombre:", "Abrir", true},
        DialogCase{"Folder", qev::FileDialogKind::Folder, "Buscar en:", "Carpeta:", "Seleccionar",
                   false}),
    [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// A file name as the start opens its folder with the file selected, as Qt's
// one-call functions do with a suggested name.
TEST(FileDialogsStart, AFileNameOpensItsFolderWithTheFileSelected) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString suggested = folder.filePath(QStringLiteral("informe.pdf"));
    const auto dialog = qev::MakeFileDialog(nullptr, qev::FileDialogKind::Save,
                                            QStringLiteral("Exportar"), QString(), suggested);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(folder.path()).absolutePath());
    EXPECT_EQ(dialog->selectedFiles(), QStringList{suggested});
}

} // namespace
