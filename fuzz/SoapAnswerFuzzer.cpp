// A service answer read straight from its text and read through the tree give
// the same outcome, the same error and the same object, for any bytes. The
// class is the one the body's element names when that is a response class,
// else one picked by the input's length.

#include "FuzzSupport.h"

#include "webservice/SoapXml.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace WS = WebServiceGPS;

namespace {

// The same object: the same XML text, so that a NaN read by both equals itself.
bool same(const WS::ClassInfo& info, const void* a, const void* b) {
    return info.equal(a, b) || WS::makeEnvelope(info, a) == WS::makeEnvelope(info, b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<const WS::ClassInfo*> responses = [] {
        std::vector<const WS::ClassInfo*> out;
        for (const WS::ClassInfo* c : WS::model().messageClasses)
            if (c->role == WS::ClassRole::Response)
                out.push_back(c);
        return out;
    }();
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const WS::ClassInfo* named = WS::model().findClass(WS::envelopeOperation(xml));
    const WS::ClassInfo& info = named && named->role == WS::ClassRole::Response
                                    ? *named
                                    : *responses[size % responses.size()];

    const qevfuzz::AnyObject fromText(info), fromTree(info), direct(info);
    WS::SoapError textError, treeError;
    const bool textRead = WS::readEnvelope(xml, info, fromText.get(), &textError);
    const bool treeRead = WS::readEnvelopeTree(xml, info, fromTree.get(), &treeError);
    QEV_FUZZ_CHECK(textRead == treeRead);
    QEV_FUZZ_CHECK(textError.kind == treeError.kind);
    QEV_FUZZ_CHECK(textError.message == treeError.message);
    QEV_FUZZ_CHECK(textError.faultCode == treeError.faultCode);
    QEV_FUZZ_CHECK(same(info, fromText.get(), fromTree.get()));
    if (WS::readEnvelopeFromText(xml, info, direct.get())) {
        QEV_FUZZ_CHECK(treeRead);
        QEV_FUZZ_CHECK(same(info, direct.get(), fromTree.get()));
    }
    return 0;
}
