// Any text the map page may send: the message is found, its command
// dispatched under either condition, and every argument that reaches the
// window is what the command promises (numbers finite, a plate not empty, an
// identifier above 0, minutes 0-59).

#include "FuzzSupport.h"

#include "mainwindow/PageMessages.h"

#include <QColor>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

class CheckingHandler : public IPageMessageHandler {
public:
    bool ready = false;
    bool selection = false;

    bool mapReady() const override { return ready; }
    bool placeSelectionMode() const override { return selection; }

    void onPlayVoice(const QString&) override {}
    void onZoom() override {}
    void onOnlyText(const QString&) override {}
    void onFinishInit() override {}
    void onSelePlate(const QString&) override {}
    void onCreateDestination(double lat, double lon) override { point(lat, lon); }
    void onEditDestination(int) override {}
    void onMapPopup(int, int, double lat, double lon) override { point(lat, lon); }
    void onPopupMulti(int, int, const QString&) override {}
    void onPopupVoice(int, int, const QString&) override {}
    void onPopupDestination(int, int, int) override {}
    void onPopupVehicle(int, int, const QString& plate) override {
        QEV_FUZZ_CHECK(!plate.isEmpty());
    }
    void onGpsReadPoint(double lat, double lon) override { point(lat, lon); }
    void onCreateGpsRead(double lat, double lon, double speed, double distance,
                         int minutes) override {
        point(lat, lon);
        QEV_FUZZ_CHECK(std::isfinite(speed) && std::isfinite(distance));
        QEV_FUZZ_CHECK(minutes >= 0 && minutes <= 59);
    }
    void onDestinationClick(int id) override { QEV_FUZZ_CHECK(id > 0); }
    void onAreaAdded(const QString&) override {}
    void onCircleAdded(const QString&) override {}
    void onPathAdded(const QString&) override {}
    void onAreaAddCancelled() override {}
    void onAreaColor(const QColor&) override {}
    void onAreaEdited(const QString&, const QString& polygonText) override {
        QEV_FUZZ_CHECK(!polygonText.isEmpty());
    }

private:
    static void point(double lat, double lon) {
        QEV_FUZZ_CHECK(std::isfinite(lat) && std::isfinite(lon));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    CheckingHandler handler;
    handler.ready = data[0] & 1;
    handler.selection = data[0] & 2;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (const std::optional<QString> message = ExtractPageMessage(text))
        PageMessageDispatcher(handler).dispatch(*message);
    // The numbers of a payload, alone.
    if (const std::optional<double> d = ParsePageDecimal(text))
        QEV_FUZZ_CHECK(std::isfinite(*d));
    ParsePageInteger(text);
    return 0;
}
