// The XML text of data objects (report files, shared blocks, the vehicles'
// user lists) and the shared block that carries one between processes. The
// first byte picks the class; the rest is a block's bytes when the second
// byte is odd, else the XML text itself. A text that cannot be read leaves
// the object as it was; a block's text is read only by its layout.

#include "FuzzSupport.h"

#include "platform/SharedBlock.h"
#include "webservice/uRemotable.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace WS = WebServiceGPS;

namespace {

// Puts bytes in the shared memory object of `name`, as another process would.
bool putBlock(const QString& name, const QByteArray& bytes) {
    const std::string object = "/" + name.toStdString();
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ftruncate(fd, bytes.size()) == 0 &&
                    (bytes.isEmpty() ||
                     write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()));
    close(fd);
    return ok;
}

// Removes the shared memory object of `name` when the input is done with it,
// so that a run leaves none behind.
struct BlockRemover {
    QString name;
    ~BlockRemover() { shm_unlink(("/" + name.toStdString()).c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const auto classes = WS::model().dataClasses;
    const WS::ClassInfo& info = *classes[data[0] % classes.size()];
    const QByteArray rest(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));

    QString xml;
    if (data[1] & 1) {
        static const QString name = QStringLiteral("qevfuzz_%1").arg(getpid());
        const BlockRemover remover{name};
        QEV_FUZZ_CHECK(putBlock(name, rest));
        const std::optional<QByteArray> text = qev::SharedBlock::readText(name);
        if (!text)
            return 0;
        // Only a block laid out as the writer lays it out gives a text.
        QEV_FUZZ_CHECK(rest.startsWith(qev::SharedBlockBytes(*text)));
        xml = QString::fromUtf8(*text);
    } else {
        xml = QString::fromUtf8(rest);
    }

    const qevfuzz::AnyObject obj(info), before(info);
    QString error;
    if (!qev::XMLToRemotable(xml, info, obj.get(), &error)) {
        QEV_FUZZ_CHECK(info.equal(obj.get(), before.get())); // defaults hold no NaN
        QEV_FUZZ_CHECK(!error.isEmpty());
    } else {
        // What was read can be written.
        qev::RemotableToXML(info, obj.get());
    }
    return 0;
}
