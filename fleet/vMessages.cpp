/*
 * Runs the messages window: a tab bar selects the sent or received tray, and the filter row holds
 * the vehicle, a creation-date range and, for the sent tray, three state checks. filterInput
 * gathers these controls into a MessagesFilterInput. LoadMessages passes that to the messages
 * loader, keeps the resulting rows in rows_, and rebuilds the grid's standard model from them,
 * using column visibility and sort roles that depend on the tray. A context menu on the grid can
 * compose a message to the focused row's vehicle or export rows_ to a spreadsheet or HTML file. A
 * module-wide pointer keeps at most one window open, and ShowMessagesWindow either raises that
 * window or builds, presets, loads and runs a new one.
 */
#include "fleet/vMessages.h"

#include "fleet/uDesktopFiles.h"
#include "fleet/vGarminMessage.h"
#include "session/myMessageBoxes.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ws = WebServiceGPS;

namespace {

// Holds the open window, or null. As a QPointer, it clears itself when the window is deleted,
// which happens on close because of WA_DeleteOnClose.
QPointer<TfMessages> g_messagesWindow;

// A date editor at its minimum counts as cleared and shows a blank.
const QDateTime kClearedDate(QDate(1900, 1, 1), QTime(0, 0));

// Builds a date editor whose minimum value is the cleared date. The special value text makes that
// minimum display as a single space, so a cleared editor looks empty.
QDateTimeEdit* DateEditor(QWidget* parent, const char* name) {
    auto* editor = new QDateTimeEdit(parent);
    editor->setObjectName(QLatin1String(name));
    editor->setCalendarPopup(true);
    editor->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    editor->setMinimumDateTime(kClearedDate);
    editor->setSpecialValueText(QStringLiteral(" "));
    editor->setToolTip(QStringLiteral("Fecha creación"));
    editor->setMinimumWidth(140);
    return editor;
}

std::optional<double> DateOf(const QDateTimeEdit* editor) {
    // A date at or below the minimum gives no bound, so the search takes no limit on that side.
    if (editor->dateTime() <= kClearedDate)
        return std::nullopt;
    // The fields as typed, as a local day count.
    const QDateTime value = editor->dateTime();
    // Seconds are dropped: only year through minute go into the day count, which matches the
    // minute-level display format.
    return qev::EncodeDateTime(value.date().year(), value.date().month(), value.date().day(),
                               value.time().hour(), value.time().minute());
}

void SetDateOf(QDateTimeEdit* editor, std::optional<double> value) {
    if (!value) {
        // Setting the minimum is the same state the × button produces, so the editor shows a blank
        // and DateOf later returns no bound.
        editor->setDateTime(kClearedDate);
        return;
    }
    QDateTime local = ws::TXSDateTime::fromDayCount(*value).toQDateTime();
    // The date and time are rebuilt without the converted value's zone, so the editor shows
    // exactly the converted fields as local time.
    editor->setDateTime(QDateTime(local.date(), local.time()));
}

QToolButton* ClearButton(QWidget* parent, QDateTimeEdit* editor) {
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("×"));
    button->setToolTip(QStringLiteral("Borrar la fecha"));
    button->setAutoRaise(true);
    // The connection's context is the editor, so the lambda cannot outlive the editor it captures.
    QObject::connect(button, &QToolButton::clicked, editor,
                     [editor] { editor->setDateTime(kClearedDate); });
    return button;
}

} // namespace

TfMessages* MessagesWindow() {
    // Returns null when no window is open.
    return g_messagesWindow;
}

TfMessages::TfMessages(QWidget* parent)
    : QDialog(parent), pcMessages(new QTabBar(this)), cbPlates(new QComboBox(this)),
      deFrom(DateEditor(this, "deFrom")), deTo(DateEditor(this, "deTo")),
      ckPending(new QCheckBox(QStringLiteral("Pendientes de recepción"), this)),
      ckNoReads(new QCheckBox(QStringLiteral("No leídos"), this)),
      ckDeleted(new QCheckBox(QStringLiteral("Ocultar los mensajes eliminados de los dispositivos"),
                              this)),
      checkRow_(new QWidget(this)) {
    setObjectName(QStringLiteral("TfMessages"));
    setWindowTitle(QStringLiteral("Mensajes"));
    setMinimumSize(822, 300);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    ckPending->setObjectName(QStringLiteral("ckPending"));
    ckNoReads->setObjectName(QStringLiteral("ckNoReads"));
    ckDeleted->setObjectName(QStringLiteral("ckDeleted"));
    cbPlates->setObjectName(QStringLiteral("cbPlates"));
    pcMessages->setObjectName(QStringLiteral("pcMessages"));

    acRefreshMessages = new QAction(style()->standardIcon(QStyle::SP_BrowserReload),
                                    QStringLiteral("Actualizar lista"), this);
    acRefreshMessages->setObjectName(QStringLiteral("acRefreshMessages"));
    auto* refresh = new QToolButton(this);
    refresh->setDefaultAction(acRefreshMessages);
    refresh->setIconSize(QSize(24, 24));
    auto* closeButton = new QToolButton(this);
    closeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    closeButton->setToolTip(QString::fromUtf8(rsClose));
    closeButton->setIconSize(QSize(24, 24));
    connect(closeButton, &QToolButton::clicked, this, &QDialog::close);

    pcMessages->addTab(QStringLiteral("Bandeja de enviados"));
    pcMessages->addTab(QStringLiteral("Bandeja de recibidos"));
    pcMessages->setDrawBase(false);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Matrícula:"), this));
    cbPlates->setMinimumWidth(120);
    filterRow->addWidget(cbPlates);
    filterRow->addSpacing(16);
    filterRow->addWidget(new QLabel(QStringLiteral("Fecha creación:"), this));
    filterRow->addWidget(new QLabel(QStringLiteral("Desde"), this));
    filterRow->addWidget(deFrom);
    filterRow->addWidget(ClearButton(this, deFrom));
    filterRow->addWidget(new QLabel(QStringLiteral("Hasta"), this));
    filterRow->addWidget(deTo);
    filterRow->addWidget(ClearButton(this, deTo));
    filterRow->addStretch();
    // The three checks share one container widget, so LoadMessages can hide all of them at once on
    // the received tray.
    auto* checks = new QHBoxLayout(checkRow_);
    checks->setContentsMargins(0, 0, 0, 0);
    checks->addWidget(ckPending);
    checks->addWidget(ckNoReads);
    checks->addWidget(ckDeleted);
    checks->addStretch();

    auto* middle = new QVBoxLayout;
    middle->addWidget(pcMessages);
    middle->addLayout(filterRow);
    middle->addWidget(checkRow_);
    auto* top = new QHBoxLayout;
    top->addWidget(refresh, 0, Qt::AlignTop);
    top->addLayout(middle, 1);
    top->addWidget(closeButton, 0, Qt::AlignTop);

    GridOptions options;
    options.sorting = true;
    options.grouping = true;
    options.filtering = true;
    options.emptyText = QStringLiteral("No hay mensajes");
    // The grid supplies sorting, grouping and filtering over model_. Its sort key is the
    // kGridSortRole data set in LoadMessages, and emptyText is what it shows when there are no
    // rows.
    grid_ = new TQevGrid(options, this);
    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels(MessageColumnCaptions());
    grid_->setSourceModel(model_);
    QTreeView* view = grid_->view();
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(true);
    view->setUniformRowHeights(false);
    view->header()->setStretchLastSection(false);
    // Starting widths for each message column, in column order.
    const int widths[] = {90, 300, 150, 120, 120, 120, 120, 160, 70};
    for (int c = 0; c < MessageColumnCount; ++c)
        view->setColumnWidth(c, widths[c]);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid_, 1);

    acSendMessage_PlateFromList = new QAction(QStringLiteral("Enviar mensaje"), this);
    acSendMessage_PlateFromList->setObjectName(QStringLiteral("acSendMessage_PlateFromList"));
    acExportToExcel = new QAction(QStringLiteral("Exportar mensajes a Excel"), this);
    acExportToExcel->setObjectName(QStringLiteral("acExportToExcel"));
    acExportToHTML = new QAction(QStringLiteral("Exportar mensajes a HTML"), this);
    acExportToHTML->setObjectName(QStringLiteral("acExportToHTML"));
    pmExport = new QMenu(this);
    pmExport->addAction(acSendMessage_PlateFromList);
    pmExport->addSeparator();
    pmExport->addAction(acExportToExcel);
    pmExport->addAction(acExportToHTML);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The send action's text and enabled state are refreshed just before the menu opens, so the
    // menu names the vehicle of the row under focus.
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        acSendMessage_PlateFromListUpdate();
        pmExport->exec(grid_->view()->viewport()->mapToGlobal(pos));
    });

    connect(acRefreshMessages, &QAction::triggered, this, &TfMessages::LoadMessages);
    // Switching tabs reloads the list for the new tray. ShowMessagesWindow blocks this signal
    // while it presets the window, so that only one load happens.
    connect(pcMessages, &QTabBar::currentChanged, this, &TfMessages::LoadMessages);
    connect(acSendMessage_PlateFromList, &QAction::triggered, this,
            &TfMessages::SendToFocusedPlate);
    connect(acExportToExcel, &QAction::triggered, this, &TfMessages::ExportToExcel);
    connect(acExportToHTML, &QAction::triggered, this, &TfMessages::ExportToHTML);
    // The send action follows the grid's focused row, and is disabled when no row is focused.
    connect(grid_, &TQevGrid::focusedRowChanged, this,
            &TfMessages::acSendMessage_PlateFromListUpdate);
    acSendMessage_PlateFromListUpdate();
    g_messagesWindow = this;
}

TfMessages::~TfMessages() {
    if (g_messagesWindow == this)
        g_messagesWindow = nullptr;
}

void TfMessages::FillPlates(const ws::ArrayOfPlateInfo& vehicles) {
    QStringList plates;
    for (const ws::PlateInfo& v : vehicles)
        plates << v.Plate;
    plates.sort();
    cbPlates->clear();
    // Entry 0 stands for all vehicles. The sorted plates follow it, and choosing entry 0 leaves
    // the filter without a plate.
    cbPlates->addItem(QString::fromUtf8(kAllPlates));
    cbPlates->addItems(plates);
    cbPlates->setCurrentIndex(0);
}

void TfMessages::SelectPlate(const QString& plate) {
    if (plate.isEmpty())
        return;
    const int index = cbPlates->findText(plate, Qt::MatchExactly);
    // Only a real plate is selected. A text that is not found (-1), or one that matches the
    // all-vehicles entry (0), leaves the current choice unchanged.
    if (index > 0)
        cbPlates->setCurrentIndex(index);
}

void TfMessages::SetTray(MessageTray tray) {
    // Tab 0 is the sent tray and tab 1 the received tray. When the index changes, currentChanged
    // fires and the messages reload, unless signals are blocked.
    pcMessages->setCurrentIndex(tray == MessageTray::Sent ? 0 : 1);
}

MessageTray TfMessages::tray() const {
    return pcMessages->currentIndex() == 0 ? MessageTray::Sent : MessageTray::Received;
}

void TfMessages::SetDates(std::optional<double> from, std::optional<double> to) {
    SetDateOf(deFrom, from);
    SetDateOf(deTo, to);
}

MessagesFilterInput TfMessages::filterInput() const {
    MessagesFilterInput input;
    input.tray = tray();
    // The plate is set only when a real vehicle is chosen. Otherwise, input.plate keeps its
    // default.
    if (cbPlates->currentIndex() > 0)
        input.plate = cbPlates->currentText();
    input.from = DateOf(deFrom);
    input.to = DateOf(deTo);
    input.pending = ckPending->isChecked();
    input.unread = ckNoReads->isChecked();
    input.hideDeleted = ckDeleted->isChecked();
    return input;
}

void TfMessages::LoadMessages() {
    // Post what is being typed into the dates.
    deFrom->interpretText();
    deTo->interpretText();
    const MessageTray current = tray();
    // The pending, unread and hide-deleted checks only apply to the sent tray, so they are hidden
    // on the received tray.
    checkRow_->setVisible(current == MessageTray::Sent);
    QTreeView* view = grid_->view();
    // On the received tray, only the columns accepted by MessageColumnOnReceivedTray remain
    // visible. On the sent tray, all columns are shown.
    for (int c = 0; c < MessageColumnCount; ++c)
        view->setColumnHidden(c,
                              current == MessageTray::Received && !MessageColumnOnReceivedTray(c));
    // The received tray's few columns share the width; on the sent tray the
    // message takes what the others leave.
    view->header()->setSectionResizeMode(
        current == MessageTray::Received ? QHeaderView::Stretch : QHeaderView::Interactive);
    if (current == MessageTray::Sent)
        view->header()->setSectionResizeMode(colMessage, QHeaderView::Stretch);
    // The old rows are removed first. The loader then refills rows_ from the current filter, and
    // each stored row becomes one row of model_.
    model_->removeRows(0, model_->rowCount());
    ::LoadMessages(filterInput(), rows_);
    for (const MessageRow& row : rows_) {
        QList<QStandardItem*> items;
        for (int c = 0; c < MessageColumnCount; ++c) {
            // The deleted column has no text. It is drawn only by its check state.
            auto* item = new QStandardItem(c == colDeleted ? QString() : row.texts.value(c));
            item->setEditable(false);
            // Date cells sort by their parsed date and time rather than their text. The text
            // begins with the day, so sorting it as text would put an earlier day of a later month
            // before a later day of an earlier month. Empty cells get no sort value.
            if (c >= colCreationDate && c <= colResponseDate && !item->text().isEmpty())
                item->setData(
                    QDateTime::fromString(item->text(), QStringLiteral("dd/MM/yyyy HH:mm")),
                    kGridSortRole);
            items << item;
        }
        // The cell shows a check mark that reflects row.deleted but cannot be toggled by the user.
        items[colDeleted]->setCheckable(false);
        items[colDeleted]->setData(row.deleted ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        // This column sorts on 0 or 1, so deleted rows group together.
        items[colDeleted]->setData(int(row.deleted), kGridSortRole);
        model_->appendRow(items);
    }
    acSendMessage_PlateFromListUpdate();
}

void TfMessages::acSendMessage_PlateFromListUpdate() {
    // The focused row is given as a row of model_ after the grid's sorting and filtering are
    // mapped back, or -1 when nothing is focused.
    const int row = grid_->focusedSourceRow();
    acSendMessage_PlateFromList->setEnabled(row >= 0);
    acSendMessage_PlateFromList->setText(row >= 0 ? QStringLiteral("Enviar mensaje a ") +
                                                        model_->item(row, colPlate)->text()
                                                  : QStringLiteral("Enviar mensaje"));
}

void TfMessages::SendToFocusedPlate() {
    const int row = grid_->focusedSourceRow();
    if (row < 0)
        return;
    const QString plate = model_->item(row, colPlate)->text();
    // The tray is read before the compose dialog opens, and that value decides whether the list
    // reloads afterwards.
    const bool sentTray = tray() == MessageTray::Sent;
    ws::msgGarmin message;
    // If the compose dialog is cancelled, nothing is sent and the list is not reloaded.
    if (!ShowGarminMessageDialog(plate, message, this))
        return;
    TGPSWS().SendMessageToGarmin(message);
    // Reloaded whatever the answer: the server may have kept the message.
    if (sentTray)
        LoadMessages();
}

void TfMessages::export_(bool spreadsheet) {
    // The dialog's filter and default extension follow the chosen format. An empty path means the
    // user cancelled.
    const QString path = CurrentDesktopFiles().saveFileName(
        this, QString::fromUtf8(spreadsheet ? kSpreadsheetFilter : kHtmlFilter),
        QString::fromUtf8(spreadsheet ? kSpreadsheetExtension : kHtmlExtension));
    if (path.isEmpty())
        return;
    // The export uses rows_ as last loaded, for the current tray. The grid's own sorting, grouping
    // and filtering do not apply to it.
    const MessagesTable table = MessagesTableOf(rows_, tray());
    QString error;
    const bool written = spreadsheet ? ExportMessagesToSpreadsheet(path, table, &error)
                                     : ExportMessagesToHtml(path, table, &error);
    if (!written) {
        // The reason names the file already.
        MyMessageBox(error, QStringLiteral("Error"), MB_OK);
        return;
    }
    // The user is only offered to open the file when it was written.
    AskOpenFile(path);
}

void TfMessages::ExportToExcel() {
    export_(true);
}

void TfMessages::ExportToHTML() {
    export_(false);
}

void ShowMessagesWindow(int tray, const ws::ArrayOfPlateInfo& vehicles, const QString& plate,
                        QWidget* parent) {
    // Only 1 selects the sent tray; any other value selects the received tray.
    const MessageTray wanted = tray == 1 ? MessageTray::Sent : MessageTray::Received;
    if (TfMessages* open = MessagesWindow()) {
        open->show();
        open->raise();
        open->activateWindow();
        // Any vehicle or plate arguments are ignored here; an open window only changes tray.
        open->SetTray(wanted); // a change of tab reloads
        return;
    }
    auto* window = new TfMessages(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    {
        // The blocker stops the presets, above all SetTray, from triggering a load through
        // currentChanged. It is released at the end of this block, before the one explicit load.
        const QSignalBlocker quiet(window->pcMessages);
        window->FillPlates(vehicles);
        window->SelectPlate(plate);
        // The default creation-date range is derived from today's date.
        const auto [from, to] = DefaultMessageDateRange(QDate::currentDate());
        window->SetDates(from, to);
        window->SetTray(wanted);
    }
    window->LoadMessages();
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
    // Because of WA_DeleteOnClose, closing the dialog deletes the window, which ends exec. That
    // deletion clears the global pointer.
    window->exec();
}
