#include "reports/vDestination.h"

#include "session/uColors.h"
#include "webservice/uScriptModel.h"

namespace qev::reports {

namespace {
TfDestination* openDestination = nullptr;
} // namespace

TfDestination::TfDestination(QWidget* owner) : TfRuntimeFRF(owner) {
    setWindowTitle(QStringLiteral("Lugar"));
    QPalette p = palette();
    p.setColor(QPalette::Window, GetSkinFormColor());
    setPalette(p);
    setAutoFillBackground(true);
    resize(420, 320);
    FormCreate();
}

TfDestination::~TfDestination() {
    DetachDialogPages(frxReport1());
    lent_.reset();
}

TfDestination* TfDestination::current() {
    return openDestination;
}

void TfDestination::loadDesign() {
    LoadDesign(QStringLiteral("FRF_DESTINATION"));
}

void TfDestination::setDestination(WebServiceGPS::Destination* place) {
    lent_.reset();
    place_ = place;
    if (!place)
        return;
    lent_ = std::make_unique<LentObject>(*place);
    EmbedPages();
}

std::optional<script::Value> TfDestination::GetValue(const QString& name) {
    if (name == QLatin1String("DESTINATION") && lent_)
        return lent_->value();
    if (name == QLatin1String("SHOWDELETEBUTTON"))
        return script::Value(showDeleteButton_);
    return TfRuntimeFRF::GetValue(name);
}

void TfDestination::reject() {
    done(kDialogCancel);
}

int ShowPlaceDialog(QWidget* owner, WebServiceGPS::Destination* place, bool showDeleteButton) {
    if (openDestination) {
        openDestination->raise();
        openDestination->activateWindow();
        return kDialogNotShown;
    }
    std::unique_ptr<TfDestination> dialog;
    struct Clear {
        ~Clear() { openDestination = nullptr; }
    } clear;
    dialog = std::make_unique<TfDestination>(owner);
    openDestination = dialog.get();
    dialog->setShowDeleteButton(showDeleteButton);
    dialog->loadDesign();
    dialog->setDestination(place);
    return dialog->exec();
}

} // namespace qev::reports
