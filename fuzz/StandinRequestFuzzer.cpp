// Any request the stand-in may be sent, read and answered as its HTTP handler
// does: the answer is a SOAP envelope that any XML reader reads, with status
// 200 or a fault with 500. "@TICKET@" in the input stands for a valid ticket,
// so that requests reach the operations behind the ticket check; the first
// byte, when odd, has the SOAPAction follow the body's element.

#include "FuzzSupport.h"

#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/SoapXml.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace WS = WebServiceGPS;

namespace {

struct World {
    standin::Server server;
    std::string ticket;

    World() {
        // Logins are among the inputs: at the stand-in's own password cost
        // each would take tens of milliseconds.
        ::setenv("QEV_STANDIN_PASSWORD_COST", "low", 0);
        const standin::DemoLogin login = standin::createDemoData(server.store(), 3);
        std::vector<int> privileges;
        ticket =
            server.store().login(login.user, login.password, login.database, nullptr, &privileges);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The demo's passwords are hashed at the stand-in's lowest cost: the world
    // is renewed now and then, and each renewal hashes them all again, which
    // at the real cost takes seconds of a busy machine that the requests
    // should have.
    setenv("QEV_STANDIN_PASSWORD_COST", "low", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Renewed now and then, so that what requests add does not pile up.
    static std::unique_ptr<World> world;
    static int uses = 0;
    if (!world || ++uses % 2000 == 0)
        world = std::make_unique<World>();
    if (size == 0)
        return 0;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t at = body.find("@TICKET@"); at != std::string::npos;
         at = body.find("@TICKET@", at + world->ticket.size()))
        body.replace(at, 8, world->ticket);
    std::string action = "\"\"";
    if (data[0] & 1) {
        const std::string operation = WS::envelopeOperation(body);
        action = "\"" + WS::soapAction(operation) + "\"";
    }

    const standin::Server::Answer answer = world->server.answerSoap(body, action);
    QEV_FUZZ_CHECK(answer.status == 200 || answer.status == 500);
    pugi::xml_document doc;
    QEV_FUZZ_CHECK(doc.load_buffer(answer.body.data(), answer.body.size()));
    QEV_FUZZ_CHECK(std::string_view(doc.document_element().name()).ends_with("Envelope"));
    return 0;
}
