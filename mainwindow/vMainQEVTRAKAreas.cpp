// The main window's wiring of the areas and voice-note layers, the areas
// panel, the address bar, and the feedback and sharing actions.

#include "mainwindow/vMainQEVTRAK.h"

#include "fleet/vFence.h"
#include "mainwindow/AddressBar.h"
#include "mainwindow/AreasPanel.h"
#include "mainwindow/IMapPage.h"
#include "mainwindow/MainWindowWidgets.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PopupMenus.h"
#include "mainwindow/uAddressSearch.h"
#include "mainwindow/uUserReport.h"
#include "mainwindow/vUserReport.h"
#include "session/uMyRegistry.h"
#include "webservice/uGPSWS.h"

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QUrl>

namespace ws = WebServiceGPS;

namespace {

// The please-wait panel's text while voice notes load, and the hints the voice-note action shows
// for a press that would show or hide them; all are read with fromUtf8.
const char kLoadingVoiceNotes[] = "Obteniendo notas de voz";
const char kShowVoiceNotes[] = "Mostrar notas de voz";
const char kHideVoiceNotes[] = "Ocultar notas de voz";

} // namespace

// Dereferences bridge_, popups_, places_ and ui_, so those must exist before this runs; it creates
// the areas, voice-note and address-search objects on the bridge's batcher, then builds the panel
// and the address bar that use them.
void TfMainQEVTRAK::wireAreasNotesAndSearch() {
    using A = MainAction;
    FenceDialogs dialogs;
    // The layer gets the fence dialogs as callbacks, parented to this window; showNew fills id and
    // returns its result, while showEdit reports a deletion or a colour change through its
    // reference arguments.
    dialogs.showNew = [this](const ws::TPolygon& polygon, const QColor& colour, QString& id) {
        return ShowNewFenceDialog(polygon, colour, id, this);
    };
    dialogs.showEdit = [this](const ws::TFenceAlert& alert, bool& deleted, bool& colourChanged) {
        ShowEditFenceDialog(alert, deleted, colourChanged, this);
    };
    areas_ = std::make_unique<AreasLayer>(bridge_->batcher(), std::move(dialogs));
    voiceNotes_ = std::make_unique<VoiceNotesLayer>(bridge_->batcher());
    addressSearch_ = std::make_unique<AddressSearch>(bridge_->batcher());
    // Only the areas and voice-note objects join the layers; the address search gets no command
    // rows and is not offered window messages.
    addLayer(*areas_);
    addLayer(*voiceNotes_);
    // The voice-note popup reaches the notes by id; an id not loaded opens nothing.
    popups_->setVoiceNotes(
        [this](const QString& id) -> std::optional<QDateTime> {
            const ws::TFenceMedia* media = voiceNotes_->findVoiceMedia(id);
            if (!media)
                return std::nullopt;
            // The note is selected before its date is returned, so the popup opens on a
            // highlighted note.
            voiceNotes_->selectVoiceMedia(id);
            return VoiceNotesLayer::NoteDate(media->datacreation);
        },
        [this](const QString& id) { voiceNotes_->PlayVoiceNote(id); });

    // The areas panel floats and starts hidden, as its action does.
    areasPanel_ = new AreasPanel(*areas_, this);
    // The panel is docked first, then made floating and hidden, so it only appears through the
    // action below.
    addDockWidget(Qt::RightDockWidgetArea, areasPanel_);
    areasPanel_->setFloating(true);
    areasPanel_->hide();
    connect(areasPanel_, &AreasPanel::pageFocusWanted, this, [this] { page_->focusPage(); });
    connect(areasPanel_, &AreasPanel::drawingModeChanged, this, [this](bool drawing) {
        if (drawing)
            ui_->mapView()->setCursor(Qt::CrossCursor);
        else
            ui_->mapView()->unsetCursor();
    });
    // Hiding tells the layer the panel is gone; showing places the panel and reloads the fence
    // alerts each time it opens.
    connect(ui_->action(A::ShowHideAreaPanel), &QAction::triggered, this, [this] {
        if (areasPanel_->isVisible()) {
            areasPanel_->hide();
            areas_->panelHidden();
            return;
        }
        // Without a primary screen, 1024 pixels stand in for the width used by the default left
        // edge.
        const int screenWidth = QGuiApplication::primaryScreen()
                                    ? QGuiApplication::primaryScreen()->size().width()
                                    : 1024;
        // The stored left edge wins; the computed default is used only when none is stored.
        const int left = ReadRegIntegerDef(kQevRegKey, QLatin1String(RegValues::AreaPanelLeft),
                                           AreaPanelLeftDefault(screenWidth, areasPanel_->width()));
        areasPanel_->move(left, ReadReg(RegValues::AreaPanelTop));
        areasPanel_->show();
        areas_->LoadFenceAlerts(true);
    });
    // The focused id may be empty when no row is focused (see areasRowFocused).
    connect(ui_->action(A::EditFenceAlert), &QAction::triggered, this,
            [this] { areas_->editAlert(areasPanel_->focusedId()); });

    // Voice notes: the action toggles them, its hint tells what a press does.
    QAction* voice = ui_->action(A::ShowHideVoiceNotes);
    // This hint holds until the layer first reports shownChanged.
    voice->setToolTip(QString::fromUtf8(kShowVoiceNotes));
    connect(voice, &QAction::triggered, voiceNotes_.get(), &VoiceNotesLayer::toggle);
    // The notes load away from the window; the panel tells what it waits for.
    connect(voiceNotes_.get(), &VoiceNotesLayer::busy, this, [this](bool on) {
        if (on)
            ShowPleaseWaitWindow(QString::fromUtf8(kLoadingVoiceNotes));
        else
            HidePleaseWaitWindow();
    });
    // Captures the action pointer itself; the action belongs to the widgets, not to this lambda.
    connect(voiceNotes_.get(), &VoiceNotesLayer::shownChanged, this, [voice](bool shown) {
        voice->setToolTip(QString::fromUtf8(shown ? kHideVoiceNotes : kShowVoiceNotes));
    });

    // The address bar above the map.
    addressBar_ = new AddressBar;
    ui_->addBarAboveMap(addressBar_);
    connect(ui_->action(A::SearchLocation), &QAction::triggered, addressBar_, &AddressBar::open);
    connect(addressBar_, &AddressBar::searchWanted, this,
            [this](const QString& text) { SearchAddress(text, true); });
    // Closing the bar also removes the marker the search put on the map for creating a
    // destination.
    connect(addressBar_, &AddressBar::closed, this,
            [this] { RunPageScript(PageCalls::hideCreateDestinationMarker()); });
    // A place made from the search closes it; picking a place keeps the bar.
    places_->setAddressSearchCloser([this] {
        if (addressBar_->isHidden())
            return false;
        if (!placeSelection_)
            addressBar_->hide();
        return true;
    });

    // Feedback and sharing.
    connect(ui_->action(A::SendError), &QAction::triggered, this,
            [this] { ShowUserReportDialog(kReportKindError, this); });
    connect(ui_->action(A::SendSuggestion), &QAction::triggered, this,
            [this] { ShowUserReportDialog(kReportKindSuggestion, this); });
    connect(ui_->action(A::ShareTo), &QAction::triggered, this, [this] {
        // Without an opener set by setShareLinkOpener, links go to the desktop's programs, parsed
        // in tolerant mode.
        ShowShareDialog(shareLinkOpener_ ? shareLinkOpener_ : [](const QString& link) {
            return QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
        });
    });
}

// Empty text returns false without touching the bar; otherwise the text is written into the bar,
// so searches started from code show what was searched.
bool TfMainQEVTRAK::SearchAddress(const QString& text, bool reportNotFound) {
    if (text.isEmpty())
        return false;
    addressBar_->edLocation->setText(text);
    // In place-selection mode a place can be created from the result even without the destination
    // privilege.
    const bool canCreate = placeSelection_ || HasPrivilege(ws::UserPrivilege::UPAddDestination);
    return addressSearch_->SearchAddress(text, reportNotFound, canCreate);
}

void TfMainQEVTRAK::showPlaceSearch() {
    addressBar_->edLocation->clear();
    // The bar cannot be closed while picking a place; with an empty placeSearchText_ the search
    // returns at once and the bar stays open and empty.
    addressBar_->setClosable(false);
    addressBar_->open();
    SearchAddress(placeSearchText_, true);
}

// False before the panel is built as well as when no row is focused.
bool TfMainQEVTRAK::areasRowFocused() const {
    return areasPanel_ && !areasPanel_->focusedId().isEmpty();
}

void TfMainQEVTRAK::setShareLinkOpener(std::function<bool(const QString& link)> opener) {
    shareLinkOpener_ = std::move(opener);
}
