#pragma once
// The schedule frame of the fence-alert editor: the named weekly schedules
// and the intervals of the selected one (ScheduleEditor does the work).

#include "fleet/uFenceEditor.h"

#include <QWidget>

class QComboBox;
class QPushButton;
class QTableWidget;

class TfSchedule : public QWidget {
    Q_OBJECT
public:
    explicit TfSchedule(QWidget* parent = nullptr);

    ScheduleEditor& editor() { return editor_; }
    void SelectScheduleById(const QString& id);
    QString GetSelectedScheduleId() const { return editor_.selectedId(); }

    QComboBox* cbSchedules;
    QPushButton* btnAddSchedule;
    QPushButton* btnDeleteSchedule;
    QPushButton* btnSaveSchedule;
    QPushButton* btnAddInterval;
    QPushButton* btnDeleteInterval;
    QTableWidget* cxgrScheduleTV;

    void acAddScheduleExecute();
    void acDeleteScheduleExecute();
    void acSaveScheduleExecute();
    void acAddIntervalExecute();
    void acDeleteIntervalExecute();

private:
    // Shows the editor's items, rows and enabling.
    void showState(int focusRow = -1);
    void rowEdited(int row);

    ScheduleEditor editor_;
    bool showing_ = false;
};
