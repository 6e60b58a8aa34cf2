// The save dialog of the exports: in Spanish throughout, the file list's
// dates too, whatever the system's language is.

#include "fleet/uDesktopFiles.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

TEST(DesktopFiles, TheSaveDialogListsDatesInSpanish) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("mensajes.xlsx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 14), QTime(9, 5)),
                                 QFileDevice::FileModificationTime));
    file.close();

    const auto dialog =
        MakeSaveFileDialog(nullptr, QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx"));
    dialog->setDirectory(folder.path());
    const auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // The list fills from a thread of the file model's.
    QString date;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QAbstractItemModel* model = list->model();
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < model->rowCount(root); ++row)
                if (model->index(row, 0, root).data() == QStringLiteral("mensajes.xlsx"))
                    date = model->index(row, 3, root).data().toString();
            return !date.isEmpty();
        },
        10000));
    EXPECT_EQ(date, QStringLiteral("14 dic 2026 9:05"));
}

} // namespace
