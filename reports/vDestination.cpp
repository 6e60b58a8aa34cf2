/*
 * Implements the place dialog, a TfRuntimeFRF window that ShowPlaceDialog opens modally. The
 * dialog receives its commit, its delete-button flag, its design and then the place, in that
 * order. The place is lent to the design, and GetValue answers the design's DESTINATION and
 * SHOWDELETEBUTTON.
 */
#include "reports/vDestination.h"

#include "session/uSkinWidgets.h"
#include "webservice/uScriptModel.h"

namespace qev::reports {

namespace {
// The place dialog currently open; ShowOneModal keeps it, and current() reports it.
TfDestination* openDestination = nullptr;
} // namespace

TfDestination::TfDestination(QWidget* owner, std::optional<ReadDesign> design)
    : TfRuntimeFRF(owner, std::move(design)) {
    setWindowTitle(QStringLiteral("Lugar"));
    QPalette p = palette();
    p.setColor(QPalette::Window, GetSkinFormColor());
    setPalette(p);
    setAutoFillBackground(true);
    resize(420, 320);
    // Called after the window's colour and size are set.
    FormCreate();
}

TfDestination::~TfDestination() {
    // The design's pages are detached before the base window is destroyed.
    DetachDialogPages(frxReport1());
}

TfDestination* TfDestination::current() {
    return openDestination;
}

void TfDestination::loadDesign() {
    LoadDesign(kPlaceDesignKey);
}

void TfDestination::setDestination(WebServiceGPS::Destination* place) {
    place_ = place;
    // A null place lends nothing (a null object).
    lendAndEmbed(place ? std::make_unique<LentObject>(*place) : nullptr);
}

std::optional<script::Value> TfDestination::GetValue(const QString& name) {
    // DESTINATION gives the lent place. Any name not handled here goes to the base window.
    if (name == QLatin1String("DESTINATION"))
        return lentValue();
    if (name == QLatin1String("SHOWDELETEBUTTON"))
        return script::Value(showDeleteButton_);
    return TfRuntimeFRF::GetValue(name);
}

int ShowPlaceDialog(QWidget* owner, WebServiceGPS::Destination* place, bool showDeleteButton,
                    TfRuntimeFRF::ResultCommit commit, std::optional<ReadDesign> design) {
    // The flag is set and the design loaded before setDestination embeds the pages, so the design
    // sees the right SHOWDELETEBUTTON and has its pages loaded.
    return ShowOneModal(
        openDestination, owner,
        [&](TfDestination& dialog) {
            dialog.setResultCommit(std::move(commit));
            dialog.setShowDeleteButton(showDeleteButton);
            dialog.loadDesign();
            dialog.setDestination(place);
        },
        std::move(design));
}

} // namespace qev::reports
