#pragma once
// What a file dialog's list shows: a folder of a file and a subfolder with
// known sizes and dates, and the list's row of a name, under the program's
// Spanish default language.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <utime.h>

// Makes Spanish the default language while it lives, as the program does.
class SpanishDefaultLocale {
public:
    SpanishDefaultLocale() { QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain)); }
    ~SpanishDefaultLocale() { QLocale::setDefault(previous_); }
    SpanishDefaultLocale(const SpanishDefaultLocale&) = delete;
    SpanishDefaultLocale& operator=(const SpanishDefaultLocale&) = delete;

private:
    QLocale previous_;
};

// A folder holding "mensajes.xlsx" (1536 bytes) and the folder "informes",
// both last changed on kListedTime, which the list shows as kListedDate.
inline const QDateTime kListedTime(QDate(2026, 12, 14), QTime(9, 5));
inline constexpr char kListedDate[] = "14 dic 2026 9:05";

inline void FillListedFolder(const QString& path) {
    QFile file(QDir(path).filePath(QStringLiteral("mensajes.xlsx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(1536, 'x')), 1536);
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(kListedTime, QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(QDir(path).mkdir(QStringLiteral("informes")));
    const auto seconds = static_cast<time_t>(kListedTime.toSecsSinceEpoch());
    const utimbuf times{seconds, seconds};
    ASSERT_EQ(utime(QFile::encodeName(QDir(path).filePath(QStringLiteral("informes"))).constData(),
                    &times),
              0);
}

// The row of name as dialog's list shows it: its size, kind and date; empty
// (and the test failed) when the list did not show it with a date within ten
// seconds. The list fills from a thread of the file model's.
inline QStringList ShownFileRow(const QFileDialog& dialog, const QString& name) {
    const auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    EXPECT_NE(list, nullptr);
    if (!list)
        return {};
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
}
