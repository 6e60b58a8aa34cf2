#include "platform/WindowMessageData.h"

#include "platform/GlobalAtoms.h"
#include "platform/SharedBlock.h"

#include <QCoreApplication>
#include <QtEndian>
#include <atomic>

namespace qev {

namespace {

QString blockName(LParam lParam) {
    return QStringLiteral("QEVCOPYDATA_") + QString::number(lParam);
}

} // namespace

MessageId RegisterWindowMessage(const QString& name) {
    // Registered messages share the numbers of the session's atom table, as
    // they do on Windows.
    return GlobalAddAtom(name);
}

bool SendCopyDataMessage(WindowHandle window, WindowHandle from, const CopyData& data,
                         int timeoutMs) {
    static std::atomic<quint32> counter{0};
    // Unique in the session: this process's id and a count of its sends.
    const LParam id = (LParam(QCoreApplication::applicationPid()) << 32) | LParam(++counter);
    QByteArray text(8, '\0');
    qToLittleEndian<qint64>(data.kind, text.data());
    text += data.bytes;
    const auto block = SharedBlock::create(blockName(id), text);
    if (!block)
        return false;
    return SendMessage(window, WM_COPYDATA, WParam(quint32(from)), id, timeoutMs);
}

std::optional<CopyData> ReadCopyData(LParam lParam) {
    const auto text = SharedBlock::readText(blockName(lParam));
    if (!text || text->size() < 8)
        return std::nullopt;
    return CopyData{qFromLittleEndian<qint64>(text->constData()), text->mid(8)};
}

} // namespace qev
