#pragma once
// The task dialog: a modal window whose whole body is the customer's design
// "FRF_TASK". The design's script edits the task it gets through the report
// variable ROUTE and closes the window with a button carrying a modal result.

#include "reports/vRuntimeFRF.h"
#include "webservice/WebServiceGPS.h"

#include <QStringList>

namespace qev::reports {

// The dialog's results for its caller.
inline constexpr int kDialogNotShown = 0; // one of its kind is open already
inline constexpr int kDialogSave = 1;
inline constexpr int kDialogCancel = 2; // also Escape and the close box
inline constexpr int kDialogDelete = 3;

// The setting that keeps the task dialog's design.
inline const QString kTaskDesignKey = QStringLiteral("FRF_TASK");

class TfRoute : public TfRuntimeFRF {
    Q_OBJECT
public:
    // With design, that design in place of reading kTaskDesignKey.
    explicit TfRoute(QWidget* owner, std::optional<ReadDesign> design = {});
    ~TfRoute() override;

    void setPlates(const QStringList& plates) { plates_ = plates.join(QLatin1Char(';')); }
    void setDefaultPlate(const QString& plate) { defaultPlate_ = plate; }
    // Lends the task to the design and embeds its pages (nothing for null).
    void setRoute(WebServiceGPS::Route* route);
    WebServiceGPS::Route* route() const { return route_; }

    // The open task dialog, or null.
    static TfRoute* current();

protected:
    void LoadFRF() override;
    std::optional<script::Value> GetValue(const QString& upperName) override;

private:
    WebServiceGPS::Route* route_ = nullptr;
    QString plates_;
    QString defaultPlate_;
};

// Shows the task dialog for task; answers the result (see above). Only one
// task dialog is open at a time: a second call brings it to the front and
// answers 0. The design's changes stay in task whatever the result.
// With commit, the results other than cancel are carried out before the
// dialog closes (TfRuntimeFRF::setResultCommit). With design, the dialog
// shows that design, read beforehand, in place of reading its own.
int ShowTaskDialog(QWidget* owner, WebServiceGPS::Route* task, const QStringList& plates,
                   const QString& defaultPlate, TfRuntimeFRF::ResultCommit commit = {},
                   std::optional<ReadDesign> design = {});

} // namespace qev::reports
