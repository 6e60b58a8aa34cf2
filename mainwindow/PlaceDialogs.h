#pragma once
// The place and task dialogs of the map: the customer's designed windows,
// owned by the main window while they show.

#include "mainwindow/PlacesLayer.h"

class QWidget;

class DesignedPlaceDialogs : public IPlaceDialogs {
public:
    explicit DesignedPlaceDialogs(QWidget* owner) : owner_(owner) {}
    int showPlaceDialog(WebServiceGPS::Destination& place, bool offerDelete,
                        const std::optional<QString>& design,
                        const PlaceDialogCommit& commit) override;
    int showTaskDialog(WebServiceGPS::Route& task, const QStringList& plates,
                       const QString& defaultPlate, const std::optional<QString>& design,
                       const PlaceDialogCommit& commit) override;

private:
    QWidget* owner_;
};
