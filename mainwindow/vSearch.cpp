/*
 * TfSearch pairs a preset combo with two date-time editors and converts between what the editors
 * show and day counts, with RegValues::NoDate shown as an empty editor. The constructor builds the
 * widgets, connects the combo and then calls ReadSettings, which restores the stored dates and
 * preset. Choosing a preset enables the editors only for the typed choice and fills them from
 * SearchPresetRange. accept closes only when SearchRangeError finds nothing wrong.
 * ShowSearchDialog reads the results and stores the choice only after the user searches.
 */
#include "mainwindow/vSearch.h"

#include "session/IDialogs.h"
#include "session/uMyRegistry.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The editors show no date as an empty box: their minimum stands for it.
const QDateTime kNoDateShown(QDate(100, 1, 1), QTime(0, 0));

// The minimum is the no-date value, and the special text replaces the minimum, so a date editor
// with no date looks blank.
QDateTimeEdit* NewDateEdit(QWidget* parent) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    edit->setCalendarPopup(true);
    edit->setMinimumDateTime(kNoDateShown);
    edit->setSpecialValueText(QStringLiteral(" "));
    // Room for the whole date and time.
    edit->setMinimumWidth(
        edit->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 60);
    return edit;
}
} // namespace

TfSearch::TfSearch(const QString& plate, Clock clock, QWidget* parent)
    : QDialog(parent), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("fSearch"));
    setWindowTitle(QStringLiteral("Búsqueda de lecturas"));
    auto* layout = new QVBoxLayout(this);

    if (!plate.isEmpty()) {
        auto* plateRow = new QHBoxLayout;
        auto* caption = new QLabel(QStringLiteral("Matrícula:"), this);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        plateRow->addWidget(caption);
        auto* plateLabel = new QLabel(plate, this);
        plateLabel->setObjectName(QStringLiteral("lbPlate"));
        plateRow->addWidget(plateLabel, 1);
        layout->addLayout(plateRow);
    }

    layout->addWidget(new QLabel(QStringLiteral("Fecha de las lecturas"), this));
    cbDateSelection_ = new QComboBox(this);
    cbDateSelection_->setObjectName(QStringLiteral("cbDateSelection"));
    cbDateSelection_->addItems(SearchDatePresets());
    layout->addWidget(cbDateSelection_);

    auto* dates = new QGridLayout;
    dates->addWidget(new QLabel(QStringLiteral("Desde:"), this), 0, 0);
    dates->addWidget(new QLabel(QStringLiteral("Hasta:"), this), 0, 1);
    deFrom_ = NewDateEdit(this);
    deFrom_->setObjectName(QStringLiteral("deFrom"));
    deTo_ = NewDateEdit(this);
    deTo_->setObjectName(QStringLiteral("deTo"));
    dates->addWidget(deFrom_, 1, 0);
    dates->addWidget(deTo_, 1, 1);
    layout->addLayout(dates);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* search = new QPushButton(QStringLiteral("Buscar"), this);
    search->setObjectName(QStringLiteral("btnSearch"));
    search->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(search);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(search, &QPushButton::clicked, this, &TfSearch::accept);
    connect(cancel, &QPushButton::clicked, this, &TfSearch::reject);

    // The combo is connected after its items are added and before ReadSettings, so only a change
    // made while restoring the stored choice reaches presetChanged.
    connect(cbDateSelection_, &QComboBox::currentIndexChanged, this, &TfSearch::presetChanged);
    ReadSettings();
}

void TfSearch::setDate(QDateTimeEdit* edit, double value) {
    // A NoDate value goes to the blank minimum. Any other value is converted by FromDayCount.
    edit->setDateTime(value == RegValues::NoDate ? kNoDateShown : FromDayCount(value));
}

double TfSearch::date(const QDateTimeEdit* edit) const {
    // This is the inverse of setDate: a blank editor gives back NoDate, so a stored empty date
    // round-trips unchanged.
    return edit->dateTime() == kNoDateShown ? RegValues::NoDate : ToDayCount(edit->dateTime());
}

double TfSearch::from() const {
    return date(deFrom_);
}

double TfSearch::to() const {
    return date(deTo_);
}

QString TfSearch::presetText() const {
    const int index = cbDateSelection_->currentIndex();
    // An index of -1 (no preset) and the typed preset both give an empty text.
    if (index < 0 || index == kSpecificSearchPreset)
        return QString();
    return cbDateSelection_->currentText();
}

void TfSearch::presetChanged(int index) {
    if (index < 0)
        return;
    // The dates can only be typed under the typed preset. Every other preset fills them from its
    // computed range; when SearchPresetRange gives no range, the editors keep their dates.
    const bool typed = index == kSpecificSearchPreset;
    deFrom_->setEnabled(typed);
    deTo_->setEnabled(typed);
    if (const auto range =
            SearchPresetRange(index, clock_ ? clock_() : QDateTime::currentDateTime())) {
        setDate(deFrom_, range->from);
        setDate(deTo_, range->to);
    }
}

void TfSearch::ReadSettings() {
    const SearchChoice choice = ReadSearchChoice();
    setDate(deFrom_, choice.from);
    setDate(deTo_, choice.to);
    // A stored index outside the list leaves no preset chosen.
    const int preset =
        choice.preset >= 0 && choice.preset < cbDateSelection_->count() ? choice.preset : -1;
    // setCurrentIndex signals only a real change. The combo is already at index 0 once its items
    // are added, so a stored preset of 0 would not reach presetChanged without this direct call,
    // and the editors would keep their stored dates and enabled state.
    if (cbDateSelection_->currentIndex() == preset)
        presetChanged(preset);
    else
        cbDateSelection_->setCurrentIndex(preset);
}

void TfSearch::SaveSettings() {
    // The raw combo index is stored, -1 included.
    SaveSearchChoice({from(), to(), cbDateSelection_->currentIndex()});
}

void TfSearch::accept() {
    // interpretText commits text that was typed but not yet parsed, for example when Enter reaches
    // the default "Buscar" button, so the check sees what is on screen.
    deFrom_->interpretText();
    deTo_->interpretText();
    const QString error = SearchRangeError(from(), to());
    if (!error.isEmpty()) {
        // The dialog stays open on a bad range.
        MyMessageBox(error, QStringLiteral("Aviso"), MB_OK);
        return;
    }
    QDialog::accept();
}

bool ShowSearchDialog(const QString& plate, double& from, double& to, QString& presetText,
                      QWidget* parent) {
    // The dates are reset before showing, so a cancelled search gives NoDate while presetText
    // stays as the caller had it.
    from = RegValues::NoDate;
    to = RegValues::NoDate;
    TfSearch dialog(plate, {}, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    presetText = dialog.presetText();
    from = dialog.from();
    to = dialog.to();
    // The choice is saved only on acceptance, after the values have been read.
    dialog.SaveSettings();
    return true;
}
