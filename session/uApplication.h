#pragma once
// The application objects of the program and of the library's windows, with
// the safety net of their event loops.

#include <QApplication>
#include <QCoreApplication>
#include <QString>

// The application's title.
inline const QString kApplicationTitle = QStringLiteral("Qevtrak");

// What the safety net does with a failure that reached the event loop: logs
// detail and tells the user (see DeferredNotice: the failures until the box
// shows are told in one box).
void ReportEscapedFailure(const QString& detail);

// Hands an event to deliver (Qt's own notify); an exception that the event's
// handler lets out stops here, is reported with ReportEscapedFailure, and the
// event counts as not handled.
template <class Deliver>
bool NotifyWithinNet(Deliver&& deliver) {
    try {
        return deliver();
    } catch (const std::exception& e) {
        ReportEscapedFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportEscapedFailure(QStringLiteral("an exception of an unknown type"));
    }
    return false;
}

// An application object whose event loop has that net: an exception that an
// event's handler lets out is logged and the user is told in a box
// (rsUnexpectedError; the failure's own text too in debug mode) in a later
// turn, and the loop goes on rather than ending the process without a word,
// or, in a host of the library, unwinding through Qt's frames into the host.
template <class Base>
class NettedApplication : public Base {
public:
    using Base::Base;
    bool notify(QObject* receiver, QEvent* event) override {
        return NotifyWithinNet([&] { return Base::notify(receiver, event); });
    }
};

// The program's application object, and the library's when it shows windows.
using QevtrakApplication = NettedApplication<QApplication>;
// The library's when no window can be shown.
using QevtrakCoreApplication = NettedApplication<QCoreApplication>;
