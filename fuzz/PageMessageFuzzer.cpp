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
#include <vector>

namespace {

class Conditions : public IPageConditions {
public:
    bool ready = false;
    bool selection = false;
    bool mapReady() const override { return ready; }
    bool placeSelectionMode() const override { return selection; }
};

void CheckPoint(double lat, double lon) {
    QEV_FUZZ_CHECK(std::isfinite(lat) && std::isfinite(lon));
}

// Every command's row, each receiver checking what its command promises.
std::vector<PageCommand> CheckingRows() {
    namespace C = PageCommands;
    return {
        C::playVoice([](const QString&) {}),
        C::zoom([] {}),
        C::onlyText([](const QString&) {}),
        C::finishInit([] {}),
        C::selectPlate([](const QString&) {}),
        C::createDestination(CheckPoint),
        C::editDestination([](int) {}),
        C::mapPopup([](int, int, double lat, double lon) { CheckPoint(lat, lon); }),
        C::popupMulti([](int, int, const QString&) {}),
        C::popupVoice([](int, int, const QString&) {}),
        C::popupDestination([](int, int, int) {}),
        C::popupVehicle([](int, int, const QString& plate) { QEV_FUZZ_CHECK(!plate.isEmpty()); }),
        C::createGpsRead(CheckPoint,
                         [](double lat, double lon, double speed, double distance, int minutes) {
                             CheckPoint(lat, lon);
                             QEV_FUZZ_CHECK(std::isfinite(speed) && std::isfinite(distance));
                             QEV_FUZZ_CHECK(minutes >= 0 && minutes <= 59);
                         }),
        C::destinationClick([](int id) { QEV_FUZZ_CHECK(id > 0); }),
        C::areaAdded([](const QString&) {}),
        C::circleAdded([](const QString&) {}),
        C::pathAdded([](const QString&) {}),
        C::areaAddCancelled([] {}),
        C::areaColor([](const QColor&) {}),
        C::areaEdited([](const QString&, const QString& polygonText) {
            QEV_FUZZ_CHECK(!polygonText.isEmpty());
        }),
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Conditions conditions;
    conditions.ready = data[0] & 1;
    conditions.selection = data[0] & 2;
    static const std::vector<PageCommand> rows = CheckingRows();
    PageMessageDispatcher dispatcher(conditions);
    dispatcher.add(rows);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (const std::optional<QString> message = ExtractPageMessage(text))
        dispatcher.dispatch(*message);
    // The numbers of a payload, alone.
    if (const std::optional<double> d = ParsePageDecimal(text))
        QEV_FUZZ_CHECK(std::isfinite(*d));
    ParsePageInteger(text);
    return 0;
}
