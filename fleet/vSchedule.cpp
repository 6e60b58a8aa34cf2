/*
 * Edits named weekly schedules through a ScheduleEditor that holds all the data. Each button,
 * combo choice and row edit calls the editor, and showState then rebuilds the combo, the table and
 * the button enabling from it. In browsing state the rows are plain read-only items. In editing
 * state each row gets a day combo and two time editors, whose changes rowEdited writes back. The
 * showing_ flag keeps rowEdited from acting on signals raised during a rebuild.
 */
#include "fleet/vSchedule.h"

#include "webservice/uGPSWS.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

enum Column { ColDay, ColFrom, ColTo };

// Any value that HhmmToTime cannot turn into a valid time shows as 23:59, not only 2400.
QTime TimeOf(int hhmm) {
    const QTime t = HhmmToTime(hhmm);
    // The end of the day (2400) is shown as the last minute it can be.
    return t.isValid() ? t : QTime(23, 59);
}

} // namespace

TfSchedule::TfSchedule(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fSchedule1"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Horario:")));
    cbSchedules = new QComboBox;
    cbSchedules->setObjectName(QStringLiteral("cbSchedules"));
    cbSchedules->setMinimumWidth(160);
    top->addWidget(cbSchedules, 1);
    const auto button = [](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text));
        b->setObjectName(QLatin1String(name));
        return b;
    };
    btnAddSchedule = button("acAddSchedule", "Añadir horario");
    btnDeleteSchedule = button("acDeleteSchedule", "Eliminar horario");
    btnSaveSchedule = button("acSaveSchedule", "Guardar horario");
    btnAddInterval = button("acAddInterval", "Añadir intervalo");
    btnDeleteInterval = button("acDeleteInterval", "Eliminar intervalo");
    auto* scheduleButtons = new QHBoxLayout;
    scheduleButtons->addWidget(btnAddSchedule);
    scheduleButtons->addWidget(btnDeleteSchedule);
    scheduleButtons->addWidget(btnSaveSchedule);
    scheduleButtons->addStretch();
    auto* intervalButtons = new QHBoxLayout;
    intervalButtons->addWidget(btnAddInterval);
    intervalButtons->addWidget(btnDeleteInterval);
    intervalButtons->addStretch();

    cxgrScheduleTV = new QTableWidget(0, 3);
    cxgrScheduleTV->setObjectName(QStringLiteral("cxgrScheduleTV"));
    cxgrScheduleTV->setHorizontalHeaderLabels(
        {QStringLiteral("Día"), QStringLiteral("Desde"), QStringLiteral("Hasta")});
    cxgrScheduleTV->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    cxgrScheduleTV->verticalHeader()->hide();
    cxgrScheduleTV->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxgrScheduleTV->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(scheduleButtons);
    layout->addWidget(cxgrScheduleTV, 1);
    layout->addLayout(intervalButtons);

    connect(btnAddSchedule, &QPushButton::clicked, this, &TfSchedule::acAddScheduleExecute);
    connect(btnDeleteSchedule, &QPushButton::clicked, this, &TfSchedule::acDeleteScheduleExecute);
    connect(btnSaveSchedule, &QPushButton::clicked, this, &TfSchedule::acSaveScheduleExecute);
    connect(btnAddInterval, &QPushButton::clicked, this, &TfSchedule::acAddIntervalExecute);
    connect(btnDeleteInterval, &QPushButton::clicked, this, &TfSchedule::acDeleteIntervalExecute);
    // activated fires only on a user's choice and not on the refills in showState, so a rebuild
    // never re-selects a schedule here.
    connect(cbSchedules, &QComboBox::activated, this, [this](int index) {
        editor_.select(index);
        showState();
    });
    connect(cxgrScheduleTV, &QTableWidget::currentCellChanged, this,
            [this] { btnDeleteInterval->setEnabled(cxgrScheduleTV->currentRow() >= 0); });

    // Loaded while the frame is built, so the combo and rows are filled before it is shown.
    editor_.load();
    showState();
}

void TfSchedule::SelectScheduleById(const QString& id) {
    editor_.selectById(id);
    showState();
}

// focusRow becomes the current cell when it names a valid row.
void TfSchedule::showState(int focusRow) {
    showing_ = true;
    {
        // The combo's signals stay blocked while it is cleared, refilled and given the editor's
        // selected index again.
        const QSignalBlocker block(cbSchedules);
        cbSchedules->clear();
        for (const ScheduleEditor::Item& item : editor_.items())
            cbSchedules->addItem(item.name, item.value);
        cbSchedules->setCurrentIndex(editor_.selectedIndex());
    }
    cbSchedules->setEnabled(editor_.canChangeSelection());
    const bool editable = editor_.canEditRows();
    // Setting the count to 0 first deletes every old item and cell widget, so no widget of the
    // former rows is reused.
    cxgrScheduleTV->setRowCount(0);
    const auto& rows = editor_.rows();
    cxgrScheduleTV->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const ScheduleEditor::Row& row = rows[size_t(r)];
        if (!editable) {
            // Browsing shows the stored values as they are (2400 reads 24:00).
            const QString texts[] = {WeekdayCaption(row.day), HhmmText(row.from), HhmmText(row.to)};
            for (int c = ColDay; c <= ColTo; ++c) {
                auto* item = new QTableWidgetItem(texts[c]);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                cxgrScheduleTV->setItem(r, c, item);
            }
            continue;
        }
        // The stored day is used directly as the combo index, with items 0 to 6.
        auto* day = new QComboBox;
        for (int d = 0; d < 7; ++d)
            day->addItem(WeekdayCaption(d), d);
        day->setCurrentIndex(row.day);
        auto* from = new QTimeEdit(TimeOf(row.from));
        auto* to = new QTimeEdit(TimeOf(row.to));
        for (QTimeEdit* t : {from, to}) {
            t->setDisplayFormat(QStringLiteral("HH:mm"));
            // Each handler finds its row by looking up its widget in the table when the signal
            // arrives, so it holds no row number.
            connect(t, &QTimeEdit::editingFinished, this, [this, t] {
                for (int i = 0; i < cxgrScheduleTV->rowCount(); ++i)
                    if (cxgrScheduleTV->cellWidget(i, ColFrom) == t ||
                        cxgrScheduleTV->cellWidget(i, ColTo) == t)
                        rowEdited(i);
            });
        }
        connect(day, &QComboBox::activated, this, [this, day] {
            for (int i = 0; i < cxgrScheduleTV->rowCount(); ++i)
                if (cxgrScheduleTV->cellWidget(i, ColDay) == day)
                    rowEdited(i);
        });
        cxgrScheduleTV->setCellWidget(r, ColDay, day);
        cxgrScheduleTV->setCellWidget(r, ColFrom, from);
        cxgrScheduleTV->setCellWidget(r, ColTo, to);
    }
    if (focusRow >= 0 && focusRow < cxgrScheduleTV->rowCount())
        cxgrScheduleTV->setCurrentCell(focusRow, ColDay);
    btnAddSchedule->setEnabled(editor_.canAddSchedule());
    btnDeleteSchedule->setEnabled(editor_.canDeleteSchedule());
    btnSaveSchedule->setEnabled(editor_.canSave());
    btnAddInterval->setEnabled(editor_.canAddInterval());
    btnDeleteInterval->setEnabled(cxgrScheduleTV->currentRow() >= 0);
    showing_ = false;
}

// Copies the stored row and overwrites it from the row's widgets. Example: a stored end of 2400
// shows as 23:59. Left at 23:59 it stays 2400; changed to 18:30 it becomes TimeToHhmm of 18:30.
void TfSchedule::rowEdited(int row) {
    if (showing_ || row < 0 || row >= int(editor_.rows().size()))
        return;
    ScheduleEditor::Row value = editor_.rows()[size_t(row)];
    const auto* day = qobject_cast<QComboBox*>(cxgrScheduleTV->cellWidget(row, ColDay));
    const auto* from = qobject_cast<QTimeEdit*>(cxgrScheduleTV->cellWidget(row, ColFrom));
    const auto* to = qobject_cast<QTimeEdit*>(cxgrScheduleTV->cellWidget(row, ColTo));
    const auto changed = [](int stored, const QTime& shown) {
        // An untouched end of day stays 2400.
        return TimeOf(stored) == shown ? stored : TimeToHhmm(shown);
    };
    value.day = day->currentIndex();
    value.from = changed(value.from, from->time());
    value.to = changed(value.to, to->time());
    // editingFinished also fires when a time editor merely loses focus. Such cases end here
    // without touching the editor.
    if (value == editor_.rows()[size_t(row)])
        return;
    // setRow returns the row's new position, and the rebuild focuses the row there.
    const int at = editor_.setRow(row, value);
    // Rebuilt after the edit has finished with its widgets.
    QMetaObject::invokeMethod(
        this, [this, at] { showState(at); }, Qt::QueuedConnection);
}

void TfSchedule::acAddScheduleExecute() {
    if (editor_.addSchedule())
        showState();
}

void TfSchedule::acDeleteScheduleExecute() {
    if (editor_.deleteSchedule())
        showState();
}

// Rebuilt after every save whatever its outcome, while add and delete schedule rebuild only when
// the editor reports a change.
void TfSchedule::acSaveScheduleExecute() {
    editor_.save();
    showState();
}

void TfSchedule::acAddIntervalExecute() {
    const int row = editor_.addInterval();
    if (row < 0)
        return;
    showState(row);
    cxgrScheduleTV->setFocus();
    // Once the rebuild focuses the new row, its day combo opens its list so the day is picked
    // first.
    if (auto* day = qobject_cast<QComboBox*>(cxgrScheduleTV->cellWidget(row, ColDay))) {
        day->setFocus();
        day->showPopup();
    }
}

void TfSchedule::acDeleteIntervalExecute() {
    const int row = cxgrScheduleTV->currentRow();
    if (row < 0)
        return;
    editor_.deleteInterval(row);
    // Deleting row 2 of 3 leaves 2 rows and focuses row 1. Deleting the only row gives -1, so
    // nothing is focused.
    showState(std::min(row, int(editor_.rows().size()) - 1));
}
