#pragma once
// The preview window of prepared reports: one page at a time drawn by the
// report painter, zoom, page navigation, text search, printing, the exports
// (and a quick export in the last format), opening and saving prepared
// reports, the outline, page setup, editing texts in place and a tools menu.
// The logic lives in PreviewModel; the modal boxes, the printer dialog, the
// file dialogs, the text editor and the page setup dialog go through
// PreviewSeams.

#include "platform/report/ReportExport.h"
#include "vPreviewModel.h"

#include <QDialog>
#include <QWidget>

#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QToolButton;
class QTreeWidget;

namespace qev::report {

class Report;

class PreviewSeams {
public:
    virtual ~PreviewSeams() = default;
    // A file name to export to; empty when the user gave up.
    virtual QString exportFileName(QWidget* parent, const QString& filter,
                                   const QString& suggested) = 0;
    // Lets the user choose the printer and the page range; false: cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer, int pageCount) = 0;
    virtual void message(QWidget* parent, const QString& text, bool error) = 0;
    // Shown while a long task runs; the task asks now and then whether to go on.
    class Progress {
    public:
        virtual ~Progress() = default;
        virtual bool step(const QString& text, int done, int count) = 0; // false: cancel
    };
    virtual std::unique_ptr<Progress> progress(QWidget* parent, const QString& title) = 0;
    // The mail program of the e-mail export; null: the desktop's.
    virtual MailClient* mailClient() { return nullptr; }

    // Opening and saving prepared reports, editing and page setup; what they
    // answer when not overridden leaves everything as it is.
    // A file to open; empty when the user gave up.
    virtual QString openFileName(QWidget*, const QString&) { return QString(); }
    // A file to save a prepared report to; empty when the user gave up.
    virtual QString saveFileName(QWidget* parent, const QString& filter, const QString& suggested) {
        return exportFileName(parent, filter, suggested);
    }
    // The text changed by the user; nullopt when cancelled.
    virtual std::optional<QString> editText(QWidget*, const QString&) { return std::nullopt; }
    // Lets the user change the setup in place; false: cancelled.
    virtual bool choosePageSetup(QWidget*, PageSetup&) { return false; }
    // A yes/no question; true for yes.
    virtual bool confirm(QWidget*, const QString&) { return false; }
};

// A waiting window (PreviewSeams::progress) shows once its task has run this
// long.
inline constexpr int kWaitingWindowDelayMs = 400;

// The program's file dialogs (platform/FileDialogs.h) and Qt's QPrintDialog,
// QMessageBox and QProgressDialog.
PreviewSeams& standardPreviewSeams();

// The frame of the report tools' windows: the tool bar above the body, a
// status line below; answers the status line.
QLabel* layOutToolWindow(QWidget* window, QWidget* bar, QWidget* body);

// Draws the model's page on view at the model's zoom, with the search match
// highlighted. Sized to the page, inside the window's scroll area.
class PreviewPageView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPageView(const PreviewModel& model, QWidget* parent = nullptr);
    void setScale(double scale);
    double scale() const { return scale_; }
    QSize sizeHint() const override;

signals:
    // A click on the page, in page coordinates.
    void pageClicked(const QPointF& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF pageRect() const;
    const PreviewModel& model_;
    double scale_ = 1;
};

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(std::vector<PreparedPage> pages, const QString& title, QWidget* parent = nullptr,
                  PreviewSeams* seams = nullptr);

    PreviewModel& model() { return model_; }
    // The report the pages come from (not owned; it outlives the window):
    // page setup prepares it again.
    void setReport(Report* report);
    // The window's commands, also reached from its buttons and keys.
    void showPage(int page); // from 0
    void first();
    void prior();
    void next();
    void last();
    void setZoom(PreviewModel::Zoom mode, int percent = 100);
    bool search(const QString& text); // from the page on view; shows a message when none
    bool searchNext();
    bool print();
    bool exportTo(const Exporter& exporter);
    bool quickExport(); // in the export the model names for it
    bool openFile();    // a prepared report in place of these pages
    bool saveFile();
    bool setUpPage();
    void setEditing(bool on); // a click on a text then edits it
    bool editTextAt(const QPointF& pagePoint);
    void showOutline(bool on);
    void goToOutline(int entry);
    void setFullScreen(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The page fits the scroll area again when the outline beside it moves.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void relayout();
    void pagesChanged(); // new pages in the model: the outline and the view
    void fillOutline();
    void showMatch(); // scrolls the search match into view
    QSizeF viewport() const;

    PreviewModel model_;
    QString title_;
    PreviewSeams& seams_;
    QScrollArea* scroll_ = nullptr;
    PreviewPageView* view_ = nullptr;
    QToolButton* firstButton_ = nullptr;
    QToolButton* priorButton_ = nullptr;
    QToolButton* nextButton_ = nullptr;
    QToolButton* lastButton_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* pageCountLabel_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    QToolButton* quickExportButton_ = nullptr;
    QToolButton* outlineButton_ = nullptr;
    QToolButton* pageSetupButton_ = nullptr;
    QToolButton* editButton_ = nullptr;
    QAction* undoEditsAction_ = nullptr;
    QAction* fullScreenAction_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTreeWidget* outline_ = nullptr;
    QLabel* status_ = nullptr;
    bool editing_ = false;
    bool updating_ = false;
};

// The message of a report that could not be prepared, with the reason.
QString preparationFailure(const QString& error);

// Prepares the report (progress shown, the user may cancel) and opens the
// preview modally. A failure is shown as a message; false when no preview
// was shown.
bool previewReport(Report& report, const QString& title, QWidget* parent = nullptr,
                   PreviewSeams* seams = nullptr);

} // namespace qev::report
