// Date and number texts from outside: the service's xs:dateTime, integer,
// float and boolean forms and its filter-date text. What reads as a value is
// written again and reads back as the same value.

#include "FuzzSupport.h"

#include "webservice/SoapTypes.h"
#include "webservice/uTypeConv.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace WS = WebServiceGPS;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto date = WS::TXSDateTime::fromXml(text)) {
        const std::string written = date->toXml();
        const auto again = WS::TXSDateTime::fromXml(written);
        QEV_FUZZ_CHECK(again && *again == *date);
        // Day counts hold every date the service can send to the millisecond.
        const double days = date->toDayCount();
        QEV_FUZZ_CHECK(std::isfinite(days));
    }
    if (const auto n = WS::xsd::toInt64(text)) {
        QEV_FUZZ_CHECK(WS::xsd::toInt64(WS::xsd::fromInt(*n)) == n);
        if (const auto small = WS::xsd::toInt(text))
            QEV_FUZZ_CHECK(*small == *n);
    } else {
        QEV_FUZZ_CHECK(!WS::xsd::toInt(text));
    }
    if (const auto f = WS::xsd::toFloat(text)) {
        const auto back = WS::xsd::toFloat(WS::xsd::fromFloat(*f));
        QEV_FUZZ_CHECK(back && (std::isnan(*f) ? std::isnan(*back) : *back == *f));
    }
    if (const auto b = WS::xsd::toBool(text))
        QEV_FUZZ_CHECK(WS::xsd::toBool(WS::xsd::fromBool(*b)) == b);

    const double filterDate =
        qev::WSTextToDateTime(QString::fromUtf8(text.data(), qsizetype(text.size())));
    QEV_FUZZ_CHECK(filterDate == -1 || (std::isfinite(filterDate) && filterDate > -700000));
    return 0;
}
