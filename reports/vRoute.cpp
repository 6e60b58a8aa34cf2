/*
 * TfRoute is the runtime design window set up for one task. It reads its design under
 * kTaskDesignKey unless one was given, lends the task to the script through setRoute, and answers
 * the report variables ROUTE_ID, ROUTE, DEFAULT_PLATE and PLATES before falling back to the base
 * class. ShowTaskDialog hands openRoute to ShowOneModal together with a setup step that fills the
 * dialog in.
 */
#include "reports/vRoute.h"

#include "webservice/uScriptModel.h"

namespace qev::reports {

namespace {
// The task dialog that is open, or null. ShowOneModal gets it by reference, and current() reads
// it.
TfRoute* openRoute = nullptr;
} // namespace

TfRoute::TfRoute(QWidget* owner, std::optional<ReadDesign> design)
    : TfRuntimeFRF(owner, std::move(design)) {
    setWindowTitle(QStringLiteral("Tarea"));
    resize(420, 320);
    // Called from this constructor's body rather than the base's, so its LoadFRF call reaches the
    // override below.
    FormCreate();
}

TfRoute::~TfRoute() {
    // The pages go (their OnHide runs) while the variables still answer.
    DetachDialogPages(frxReport1());
}

TfRoute* TfRoute::current() {
    return openRoute;
}

void TfRoute::LoadFRF() {
    LoadDesign(kTaskDesignKey);
}

void TfRoute::setRoute(WebServiceGPS::Route* route) {
    route_ = route;
    // A null route frees any object lent before and embeds nothing, because lendAndEmbed embeds
    // only a non-null object.
    lendAndEmbed(route ? std::make_unique<LentObject>(*route) : nullptr);
}

// Names arrive upper-cased by the handler set in the base constructor. Without a route, ROUTE_ID
// falls through to the base, which answers nothing.
std::optional<script::Value> TfRoute::GetValue(const QString& name) {
    if (name == QLatin1String("ROUTE_ID") && route_)
        return script::Value(route_->Id);
    if (name == QLatin1String("ROUTE"))
        return lentValue();
    if (name == QLatin1String("DEFAULT_PLATE"))
        return script::Value(defaultPlate_);
    if (name == QLatin1String("PLATES"))
        return script::Value(plates_);
    return TfRuntimeFRF::GetValue(name);
}

int ShowTaskDialog(QWidget* owner, WebServiceGPS::Route* task, const QStringList& plates,
                   const QString& defaultPlate, TfRuntimeFRF::ResultCommit commit,
                   std::optional<ReadDesign> design) {
    return ShowOneModal(
        openRoute, owner,
        [&](TfRoute& dialog) {
            // setRoute comes last because it embeds the pages and runs their OnShow events, which
            // may already read PLATES and DEFAULT_PLATE.
            dialog.setResultCommit(std::move(commit));
            dialog.setPlates(plates);
            dialog.setDefaultPlate(defaultPlate);
            dialog.setRoute(task);
        },
        std::move(design));
}

} // namespace qev::reports
