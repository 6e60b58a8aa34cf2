/*
 * Asks another application for a dataset and waits for its answer. Outside design mode, the
 * constructor makes a hidden message window whose callback is handle. GetRecords clears received_,
 * sends the two-line request with that window as originator, and lets pending events run a bounded
 * number of times. received_ is set only in handle, from a kind-3 copy-data answer, so GetRecords
 * returns once it holds a valid variant or the pumps run out.
 */
#include "uInterAppProvider.h"

#include "Componentes/InterAppComm/uInterAppComm.h"

#include <QCoreApplication>

namespace qev {

namespace {

// How many times the provider lets pending events run while it waits.
constexpr int kAnswerPumps = 5;

} // namespace

TInterAppProvider::TInterAppProvider(TQevAppInstances& instances, bool designMode)
    : instances_(instances), designMode_(designMode) {
    if (!designMode_)
        window_ = std::make_unique<MessageWindow>(
            QString(), kInterAppWindowClass,
            [this](MessageId m, WParam w, LParam l) { handle(m, w, l); });
}

TInterAppProvider::~TInterAppProvider() = default;

WindowHandle TInterAppProvider::window() const {
    return window_ ? window_->handle() : 0;
}

QVariant TInterAppProvider::GetRecords() {
    // Cleared first, so that a value left by an earlier call is never returned as this call's
    // answer.
    received_ = QVariant();
    if (designMode_ || AppFormName.isEmpty() || DataSetName.isEmpty())
        return received_;
    instances_.SendCopyDataStrings(kInterAppWindowClass, kCopyDataRequest,
                                   {AppFormName, DataSetName}, window());
    for (int i = 0; i < kAnswerPumps && !received_.isValid(); ++i)
        QCoreApplication::processEvents();
    return received_;
}

void TInterAppProvider::handle(MessageId message, WParam wParam, LParam lParam) {
    if (TQevAppInstances::GetCopyDataKind(message, wParam, lParam, window()) != kCopyDataAnswer)
        return;
    const QByteArray bytes = TQevAppInstances::GetCopyDataBytes(message, lParam);
    try {
        // An empty answer, or one that decodes to Empty or Null, leaves received_ invalid, so
        // GetRecords goes on pumping.
        received_ = bytes.isEmpty() ? QVariant() : BytesToVariant(bytes);
    } catch (const InterAppError&) {
        // A malformed answer is no answer: keep waiting.
    }
}

} // namespace qev
