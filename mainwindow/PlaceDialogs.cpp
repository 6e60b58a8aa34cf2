#include "mainwindow/PlaceDialogs.h"

#include "reports/vDestination.h"
#include "reports/vRoute.h"

int DesignedPlaceDialogs::showPlaceDialog(WebServiceGPS::Destination& place, bool offerDelete) {
    return qev::reports::ShowPlaceDialog(owner_, &place, offerDelete);
}

int DesignedPlaceDialogs::showTaskDialog(WebServiceGPS::Route& task, const QStringList& plates,
                                         const QString& defaultPlate) {
    return qev::reports::ShowTaskDialog(owner_, &task, plates, defaultPlate);
}
