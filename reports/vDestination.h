#pragma once
// The place dialog: a modal window whose whole body is the customer's design
// "FRF_DESTINATION", which edits the place it gets through the report
// variable DESTINATION and learns through SHOWDELETEBUTTON whether it may
// offer deleting it.

#include "reports/vRoute.h"

namespace qev::reports {

// The setting that keeps the place dialog's design.
inline const QString kPlaceDesignKey = QStringLiteral("FRF_DESTINATION");

class TfDestination : public TfRuntimeFRF {
    Q_OBJECT
public:
    // With design, loadDesign loads that design in place of reading it.
    explicit TfDestination(QWidget* owner, std::optional<ReadDesign> design = {});
    ~TfDestination() override;

    void setShowDeleteButton(bool show) { showDeleteButton_ = show; }
    // Reads the design kPlaceDesignKey (or loads the one given).
    void loadDesign();
    // Lends the place to the design and embeds its pages (nothing for null).
    void setDestination(WebServiceGPS::Destination* place);
    WebServiceGPS::Destination* destination() const { return place_; }

    static TfDestination* current();

protected:
    std::optional<script::Value> GetValue(const QString& upperName) override;

private:
    WebServiceGPS::Destination* place_ = nullptr;
    bool showDeleteButton_ = true;
};

// Shows the place dialog for place; results, commit and design as
// ShowTaskDialog's.
int ShowPlaceDialog(QWidget* owner, WebServiceGPS::Destination* place, bool showDeleteButton,
                    TfRuntimeFRF::ResultCommit commit = {}, std::optional<ReadDesign> design = {});

} // namespace qev::reports
