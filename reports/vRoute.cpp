#include "reports/vRoute.h"

#include "webservice/uScriptModel.h"

namespace qev::reports {

namespace {
TfRoute* openRoute = nullptr;
} // namespace

TfRoute::TfRoute(QWidget* owner) : TfRuntimeFRF(owner) {
    setWindowTitle(QStringLiteral("Tarea"));
    resize(420, 320);
    FormCreate();
}

TfRoute::~TfRoute() {
    // The pages go (their OnHide runs) while the task is still lent.
    DetachDialogPages(frxReport1());
    lent_.reset();
}

TfRoute* TfRoute::current() {
    return openRoute;
}

void TfRoute::LoadFRF() {
    LoadDesign(QStringLiteral("FRF_TASK"));
}

void TfRoute::setRoute(WebServiceGPS::Route* route) {
    lent_.reset();
    route_ = route;
    if (!route)
        return;
    lent_ = std::make_unique<LentObject>(*route);
    EmbedPages();
}

std::optional<script::Value> TfRoute::GetValue(const QString& name) {
    if (name == QLatin1String("ROUTE_ID") && route_)
        return script::Value(route_->Id);
    if (name == QLatin1String("ROUTE") && lent_)
        return lent_->value();
    if (name == QLatin1String("DEFAULT_PLATE"))
        return script::Value(defaultPlate_);
    if (name == QLatin1String("PLATES"))
        return script::Value(plates_);
    return TfRuntimeFRF::GetValue(name);
}

void TfRoute::reject() {
    done(kDialogCancel);
}

int ShowTaskDialog(QWidget* owner, WebServiceGPS::Route* task, const QStringList& plates,
                   const QString& defaultPlate) {
    if (openRoute) {
        openRoute->raise();
        openRoute->activateWindow();
        return kDialogNotShown;
    }
    // Freed and forgotten however the dialog ends.
    std::unique_ptr<TfRoute> dialog;
    struct Clear {
        ~Clear() { openRoute = nullptr; }
    } clear;
    dialog = std::make_unique<TfRoute>(owner);
    openRoute = dialog.get();
    dialog->setPlates(plates);
    dialog->setDefaultPlate(defaultPlate);
    dialog->setRoute(task);
    return dialog->exec();
}

} // namespace qev::reports
