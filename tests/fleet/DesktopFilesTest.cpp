// The save dialog of the exports: in Spanish throughout, the file list's
// dates too, whatever the system's language is.

#include "fleet/uDesktopFiles.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Sizes, kinds and dates of the list, as a user under LANG=C saw them in
// English.
TEST(DesktopFiles, TheSaveDialogListsFilesInSpanish) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("mensajes.xlsx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(1536, 'x')), 1536);
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 14), QTime(9, 5)),
                                 QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("informes")));

    const auto dialog =
        MakeSaveFileDialog(nullptr, QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx"));
    dialog->setDirectory(folder.path());
    const auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // The row of a name as the list shows it: its size, kind and date. The
    // list fills from a thread of the file model's.
    const auto row = [list](const QString& name) {
        QStringList shown;
        const bool listed = QTest::qWaitFor(
            [&] {
                const QAbstractItemModel* model = list->model();
                const QModelIndex root = list->rootIndex();
                for (int r = 0; r < model->rowCount(root); ++r)
                    if (model->index(r, 0, root).data() == name)
                        shown = {model->index(r, 1, root).data().toString(),
                                 model->index(r, 2, root).data().toString(),
                                 model->index(r, 3, root).data().toString()};
                return !shown.isEmpty() && !shown.last().isEmpty();
            },
            10000);
        EXPECT_TRUE(listed) << name.toStdString();
        return shown;
    };
    EXPECT_EQ(row(QStringLiteral("mensajes.xlsx")),
              (QStringList{QStringLiteral("1,50 KiB"), QStringLiteral("Archivo xlsx"),
                           QStringLiteral("14 dic 2026 9:05")}));
    const QStringList dir = row(QStringLiteral("informes"));
    ASSERT_EQ(dir.size(), 3);
    EXPECT_EQ(dir[0], QString());
    EXPECT_EQ(dir[1], QStringLiteral("Carpeta"));
}

} // namespace
