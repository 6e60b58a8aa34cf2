#pragma once
// What the reports window and the report card do that a test cannot let
// happen for real: windows shown modally (the card, the host of a report's
// dialog pages, the designer), the preview, its waiting window, and the
// choice of a folder.

#include "platform/report/vPreview.h"

#include <QString>
#include <memory>

class QDialog;
class QWidget;

namespace qev::report {
class Report;
}

namespace qev::reports {

class ReportsSeams {
public:
    virtual ~ReportsSeams() = default;
    // Shows the window modally; its result.
    virtual int execModal(QDialog& dialog) = 0;
    // Prepares the report and shows its preview; false when none was shown.
    virtual bool preview(report::Report& report, const QString& title, QWidget* parent) = 0;
    // A folder chosen by the user; empty when the user gave up.
    virtual QString chooseFolder(QWidget* parent, const QString& title) = 0;
    // The waiting window shown while a report's script first runs, with its
    // cancel; the preview's own by default.
    virtual std::unique_ptr<report::PreviewSeams::Progress> progress(QWidget* parent,
                                                                     const QString& title);
    // The real windows.
    static ReportsSeams& standard();
};

} // namespace qev::reports
