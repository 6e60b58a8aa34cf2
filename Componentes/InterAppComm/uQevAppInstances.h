#pragma once
// What the applications of the product suite that run on one desktop share:
// a list of their processes, a directory of named binary blocks any of them
// may write and read, a registered window message, and requests and answers
// between their windows by copy-data messages. All of it lives in objects of
// the user's session named from "QEV_" and the instance name:
//   <base>_Otx      the lock every read or change of the regions holds
//   <base>_Map      the process list (layout in uSharedDirectory.h)
//   <base>_MapData  the data directory
//   <base>_Msg      the registered message
// This program only reads the process list; it never enters itself in it.

#include "Componentes/InterAppComm/uSharedDirectory.h"
#include "platform/NamedLock.h"
#include "platform/SharedRegion.h"
#include "platform/WinMessages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace qev {

// Copy-data kinds: a dataset asked for ("AppFormName" CR LF "DataSetName"
// CR LF), and the answer (a variant in transfer form, see uInterAppComm.h).
inline constexpr qint64 kCopyDataRequest = 2;
inline constexpr qint64 kCopyDataAnswer = 3;
// First parameter of the registered message when an instance ended (the
// second is its process id).
inline constexpr WParam kInstanceEnded = 2;

class TQevAppInstances {
public:
    // Opens (creating when needed) the lock, both regions and the message of
    // the instance set named `name`. isValid() tells whether it could.
    explicit TQevAppInstances(const QString& name = QString());
    // Takes the own process out of the process list when it is there.
    ~TQevAppInstances();
    TQevAppInstances(const TQevAppInstances&) = delete;
    TQevAppInstances& operator=(const TQevAppInstances&) = delete;

    bool isValid() const;
    // "QEV_" and the name with every backslash made an underscore.
    static QString baseName(const QString& name);
    MessageId message() const { return message_; }

    // Stores a named block (Name and ClassName 8-bit texts, up to 255
    // characters each). The new entry count, the block's one-based position;
    // -1 when refused (see interapp::DataDirectory::write).
    int WriteSharedData(WindowHandle owner, const QByteArray& name, const QByteArray& className,
                        const QByteArray& data);
    // The block whose name is Name upper-cased; when there is none, false with
    // data and class name empty, size and owner 0.
    bool ReadSharedData(const QByteArray& name, QByteArray& data, QByteArray& className,
                        qint64& size, WindowHandle& owner);
    // Removes the first block named Name upper-cased (exact) or whose name
    // begins with it; true when one was removed.
    bool DeleteSharedData(const QByteArray& name, bool exact);

    // The registered processes, in list order.
    QList<quint32> processIds();
    // Takes a process out of the list (0: this one) and, when it was there,
    // tells the others (NotifyProcesses(kInstanceEnded, id)).
    void RemoveProcess(quint32 processId);
    // Posts the registered message to the application window (class
    // "TApplication") of every registered process, retrying a bounded number
    // of times while the window exists, then to each of its windows.
    void NotifyProcesses(WParam wParam, LParam lParam);

    // Sends the bytes as copy data of that kind to every window of the class
    // (compared exactly) that belongs to a registered process, or only to
    // targetWnd when not 0; waits for each. False when refused (kind -1) and
    // nothing is sent; true once every window was looked at.
    bool SendCopyData(const QString& windowClassName, qint64 kind, const QByteArray& data,
                      WindowHandle originatorWnd, WindowHandle targetWnd = 0);
    // SendCopyData of the lines, each ended by CR LF, to no window in particular.
    bool SendCopyDataStrings(const QString& windowClassName, qint64 kind,
                             const QStringList& strings, WindowHandle originatorWnd);

    // In a handler: the kind of a WM_COPYDATA that another window than ownWnd
    // sent; -1 for any other message.
    static qint64 GetCopyDataKind(MessageId message, WParam wParam, LParam lParam,
                                  WindowHandle ownWnd);
    // In a handler of WM_COPYDATA: the bytes it carries (empty when none).
    static QByteArray GetCopyDataBytes(MessageId message, LParam lParam);

private:
    bool registered(quint32 processId);

    quint32 ownProcess_;
    std::unique_ptr<SharedRegion> processMap_;
    std::unique_ptr<SharedRegion> dataMap_;
    MessageId message_ = 0;
    std::unique_ptr<NamedLock> lock_;
};

// The process's instance set, opened with `name` on first use and closed when
// the program ends.
TQevAppInstances& GetAppInstances(const QString& name = QString());

} // namespace qev
