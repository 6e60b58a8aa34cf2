#include "mainwindow/PageScriptBatcher.h"

#include "mainwindow/IMapPage.h"

void PageScriptBatcher::run(const QString& call) {
    if (depth_ > 0)
        pending_.append(call);
    else
        page_.runScript(call);
}

void PageScriptBatcher::begin() {
    ++depth_;
}

void PageScriptBatcher::end() {
    if (depth_ == 0 || --depth_ > 0 || pending_.isEmpty())
        return;
    QStringList calls;
    calls.swap(pending_);
    page_.runScript(join(calls));
}

QString PageScriptBatcher::join(const QStringList& calls) {
    if (calls.size() == 1)
        return calls.first();
    qsizetype size = 0;
    for (const QString& call : calls)
        size += kCallStart.size() + call.size() + kCallEnd.size();
    QString script;
    script.reserve(size);
    for (const QString& call : calls) {
        script.append(kCallStart);
        script.append(call);
        script.append(kCallEnd);
    }
    return script;
}
