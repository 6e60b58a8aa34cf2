#pragma once
// The date-range dialog of the GPS-read search ("Búsqueda de lecturas"): a
// preset period or two typed dates; it shows the last choice and remembers
// the new one when the user searches.

#include "mainwindow/uSearchDates.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLabel;

class TfSearch : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // plate: shown beside "Matrícula:" when not empty. clock: the moment of
    // a choice (the system clock when empty).
    explicit TfSearch(const QString& plate, Clock clock = {}, QWidget* parent = nullptr);

    QComboBox* presets() const { return cbDateSelection_; }
    QDateTimeEdit* fromEdit() const { return deFrom_; }
    QDateTimeEdit* toEdit() const { return deTo_; }
    double from() const;
    double to() const;
    // The chosen preset's text, empty for "Específica" or none.
    QString presetText() const;

    void ReadSettings();
    void SaveSettings();

    void accept() override;

private:
    void presetChanged(int index);
    void setDate(QDateTimeEdit* edit, double value);
    double date(const QDateTimeEdit* edit) const;

    Clock clock_;
    QComboBox* cbDateSelection_;
    QDateTimeEdit* deFrom_;
    QDateTimeEdit* deTo_;
};

// Asks for the period of a search for plate. True with the dates (local day
// counts) and the preset's text when the user searches; false when not, the
// dates then -700000 and the text unchanged.
bool ShowSearchDialog(const QString& plate, double& from, double& to, QString& presetText,
                      QWidget* parent = nullptr);
