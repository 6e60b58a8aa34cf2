#pragma once
// The preview window of prepared reports: one page at a time drawn by the
// report painter, zoom, page navigation, text search, printing and the
// exports. The logic lives in PreviewModel; the modal boxes, the printer
// dialog and the file dialog go through PreviewSeams.

#include "ReportExport.h"
#include "vPreviewModel.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolButton;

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
};

// The dialogs of Qt: QFileDialog, QPrintDialog, QMessageBox, QProgressDialog.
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

protected:
    void paintEvent(QPaintEvent* event) override;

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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void relayout();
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
    QLabel* status_ = nullptr;
    bool updating_ = false;
};

// Prepares the report (progress shown, the user may cancel) and opens the
// preview modally. A failure is shown as a message; false when no preview
// was shown.
bool previewReport(Report& report, const QString& title, QWidget* parent = nullptr,
                   PreviewSeams* seams = nullptr);

} // namespace qev::report
