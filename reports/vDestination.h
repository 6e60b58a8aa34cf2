#pragma once
// The place dialog: a modal window whose whole body is the customer's design
// "FRF_DESTINATION", which edits the place it gets through the report
// variable DESTINATION and learns through SHOWDELETEBUTTON whether it may
// offer deleting it.

#include "reports/vRoute.h"

namespace qev::reports {

class TfDestination : public TfRuntimeFRF {
    Q_OBJECT
public:
    explicit TfDestination(QWidget* owner);
    ~TfDestination() override;

    void setShowDeleteButton(bool show) { showDeleteButton_ = show; }
    // Reads the design "FRF_DESTINATION".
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

// Shows the place dialog for place; results and commit as ShowTaskDialog's.
int ShowPlaceDialog(QWidget* owner, WebServiceGPS::Destination* place, bool showDeleteButton,
                    TfRuntimeFRF::ResultCommit commit = {});

} // namespace qev::reports
