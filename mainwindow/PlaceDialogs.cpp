/*
 * Hands the layer's place and task dialog requests to the report module's dialogs, parented to the
 * owner window, with the optional design text passed as ReadDesign; the dialog's result comes back
 * as the int.
 */
#include "mainwindow/PlaceDialogs.h"

#include "reports/vDestination.h"
#include "reports/vRoute.h"

int DesignedPlaceDialogs::showPlaceDialog(WebServiceGPS::Destination& place, bool offerDelete,
                                          const std::optional<QString>& design,
                                          const PlaceDialogCommit& commit) {
    return qev::reports::ShowPlaceDialog(owner_, &place, offerDelete, commit,
                                         qev::reports::ReadDesign{design});
}

int DesignedPlaceDialogs::showTaskDialog(WebServiceGPS::Route& task, const QStringList& plates,
                                         const QString& defaultPlate,
                                         const std::optional<QString>& design,
                                         const PlaceDialogCommit& commit) {
    return qev::reports::ShowTaskDialog(owner_, &task, plates, defaultPlate, commit,
                                        qev::reports::ReadDesign{design});
}
