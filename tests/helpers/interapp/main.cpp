// A second process for the shared-application data tests. Each command opens
// the instance set with an empty name, as the program does.
//
//   qevtest-interapp write NAME TEXT   prints WriteSharedData's result
//   qevtest-interapp read NAME         prints the block's text, or "none"
//   qevtest-interapp count NAME N      N times, holding the suite's lock:
//       reads the number in block NAME, writes it back plus one; prints
//       "counting" before and "done" after

#include "Componentes/InterAppComm/uQevAppInstances.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

void print(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    qev::TQevAppInstances instances;
    if (!instances.isValid())
        return 2;
    const QByteArray name = args.value(2).toLatin1();
    if (command == QLatin1String("write") && args.size() == 4) {
        print(QByteArray::number(instances.WriteSharedData(0, name, "TEXT", args[3].toLatin1())));
        return 0;
    }
    QByteArray data, className;
    qint64 size = 0;
    qev::WindowHandle owner = 0;
    if (command == QLatin1String("read") && args.size() == 3) {
        print(instances.ReadSharedData(name, data, className, size, owner) ? data : "none");
        return 0;
    }
    if (command == QLatin1String("count") && args.size() == 4) {
        qev::NamedLock lock(qev::TQevAppInstances::baseName(QString()) + QStringLiteral("_Otx"));
        print("counting");
        for (int i = args[3].toInt(); i > 0; --i) {
            qev::NamedLockGuard guard(lock, 10000);
            if (!guard.locked())
                return 3;
            instances.ReadSharedData(name, data, className, size, owner);
            instances.WriteSharedData(0, name, "COUNT", QByteArray::number(data.toInt() + 1));
        }
        print("done");
        return 0;
    }
    return 1;
}
