// The wrapper over the real HTTP transport against servers that misbehave in
// ways the stand-in does not: answers that inflate without end, answers that
// drip, nobody listening. What the user reads is Spanish; the transport's own
// account shows in the debug mode.

#include "GpswsFixture.h"

#include "../../platform/LocalHttpServer.h"
#include "webservice/SoapHttpTransport.h"

#include <zlib.h>

#include <chrono>

using namespace gpswstest;
using namespace std::chrono_literals;

namespace {

const QString kQuestion = QStringLiteral("\r\r¿Reintentar?");

// A deflate stream that inflates to `size` zero bytes, made without holding them.
std::string deflatedZeros(qint64 size) {
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (qint64 left = size; left >= 0; left -= qint64(zeros.size())) {
        const bool last = left <= qint64(zeros.size());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = uInt(last ? left : qint64(zeros.size()));
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        if (last)
            break;
    }
    deflateEnd(&z);
    return out;
}

class SoapHttpTransportTest : public GpswsTest {
protected:
    void SetUp() override {
        GpswsTest::SetUp();
        SetServiceTransportFactory(nullptr);
    }

    void serve(const std::string& path, httplib::Server::Handler handler) {
        http_.server().Post(path, std::move(handler));
        http_.start();
        qev::CurrentServiceSession().setAddress(http_.url(QString::fromStdString(path)));
    }

    qevtest::LocalHttpServer http_;
};

// Refused, unknown name: "Error de cliente: " and the Spanish text; the debug
// mode adds libcurl's own account below the question.
TEST_F(SoapHttpTransportTest, TransportFailuresReadInSpanish) {
    struct Case {
        const char* what;
        QString url;
        QString text;
        const char* detailPart;
    };
    const Case cases[] = {
        {"refused",
         QStringLiteral("http://127.0.0.1:%1/ZuvIrudodavoriDIV/WebServiceGPS.asmx")
             .arg(qevtest::unusedLocalPort()),
         QStringLiteral("No se puede conectar con el servidor: la conexión fue rechazada."),
         "127.0.0.1"},
        {"unknown name",
         QStringLiteral("http://no-such-host.invalid/ZuvIrudodavoriDIV/WebServiceGPS.asmx"),
         QStringLiteral("No se encuentra el servidor: el nombre no se puede resolver."),
         "no-such-host.invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qev::CurrentServiceSession().setAddress(c.url);
        dialogs.calls.clear();
        dialogs.answers = {no(), no()};
        WS::ArrayOfPlateInfo plates;
        setDebug(false);
        EXPECT_FALSE(TGPSWS().ListPlates(plates));
        setDebug(true);
        EXPECT_FALSE(TGPSWS().ListPlates(plates));
        ASSERT_EQ(dialogs.calls.size(), 2u);
        EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Error de cliente: ") + c.text + kQuestion);
        const QString debug = dialogs.calls[1].text;
        EXPECT_TRUE(debug.startsWith(QStringLiteral("Error de cliente: ") + c.text + kQuestion +
                                     QStringLiteral("\r\rDepuración: ")))
            << debug.toStdString();
        EXPECT_TRUE(debug.contains(QString::fromUtf8(c.detailPart))) << debug.toStdString();
    }
}

// A small compressed answer that inflates past the limit fails the call with
// a clear client error, which names the limit, instead of taking the memory.
TEST_F(SoapHttpTransportTest, AnAnswerInflatingPastTheLimitFailsTheCall) {
    struct Restore {
        ~Restore() { qev::setMaxSoapAnswerBytes(qev::kMaxSoapAnswerBytes); }
    } restore;
    EXPECT_EQ(qev::maxSoapAnswerBytes(), qev::kMaxSoapAnswerBytes);
    qev::setMaxSoapAnswerBytes(qint64(16) << 20);
    const std::string bomb = deflatedZeros(qev::maxSoapAnswerBytes() + (1 << 20));
    ASSERT_LT(bomb.size(), std::size_t(2) << 20);
    serve("/ZuvIrudodavoriDIV/WebServiceGPS.asmx",
          [bomb](const httplib::Request&, httplib::Response& res) {
              res.set_header("Content-Encoding", "deflate");
              res.set_content(bomb, "text/xml; charset=utf-8");
          });
    dialogs.answers = {no()};
    WS::ArrayOfPlateInfo plates;
    EXPECT_FALSE(TGPSWS().ListPlates(plates));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text,
              QStringLiteral("Error de cliente: La respuesta del servidor es demasiado grande "
                             "(más de 16 MB) y no se ha leído.") +
                  kQuestion);
}

// Only a silence as long as the receive time-out ends a call: an answer that
// keeps coming a byte at a time is read to its end however long it takes, one
// that stops coming fails with the Spanish time-out text. The drip's gaps are
// a quarter of its time-out, so a loaded machine that wakes the server late
// still keeps them shorter, and it lasts long enough that a limit on the
// average speed over the time-out would end it; the stalled answer's silence
// is twenty times its time-out.
TEST_F(SoapHttpTransportTest, OnlyASilenceEndsTheCall) {
    EXPECT_EQ(qev::SoapHttpOptions{}.receiveTimeout, 300s);
    struct Case {
        const char* path;
        std::chrono::milliseconds first; // before the first byte
        std::chrono::milliseconds gap;   // before each later byte
        std::chrono::milliseconds idle;  // the receive time-out
        bool reached;
    };
    const Case cases[] = {
        // Slower than a byte a second, and longer in all than the time-out.
        {"/trickle", 2000ms, 2000ms, 8000ms, true},
        {"/stall", 60000ms, 0ms, 3000ms, false},
    };
    const std::string body = "<arrived/>";
    for (const Case& c : cases)
        http_.server().Post(c.path,
                            // Copies: the stalled answer's handler outlives the test's body.
                            [this, c, body](const httplib::Request&, httplib::Response& res) {
                                // A type the server does not compress: each byte leaves as it is
                                // written.
                                res.set_chunked_content_provider(
                                    "application/octet-stream",
                                    [this, c, body](size_t offset, httplib::DataSink& sink) {
                                        if (offset == body.size()) {
                                            sink.done();
                                            return true;
                                        }
                                        http_.pause(offset == 0 ? c.first : c.gap);
                                        return sink.write(body.data() + offset, 1);
                                    });
                            });
    http_.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        qev::SoapHttpOptions options;
        options.receiveTimeout = c.idle;
        qev::SoapHttpTransport transport(options);
        const auto start = std::chrono::steady_clock::now();
        const WS::SoapHttpResult result =
            transport.post(http_.url(QString::fromLatin1(c.path)), "\"x\"", "<x/>");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.reached, c.reached) << result.detail.toStdString();
        if (c.reached) {
            EXPECT_EQ(result.status, 200);
            EXPECT_EQ(result.body.toStdString(), body);
            EXPECT_GT(elapsed, c.idle);
        } else {
            EXPECT_EQ(result.error, QStringLiteral("El servidor no ha respondido a tiempo."));
            EXPECT_FALSE(result.detail.isEmpty());
            EXPECT_GE(elapsed, c.idle - 100ms);
            EXPECT_LT(elapsed, c.first - 10s);
        }
    }
}

} // namespace
