#pragma once
// The program compiled for a report: the design's script with one function
// per expression of its texts and conditions, put just before the script's
// main block and on the same line as its "begin", so that the lines of the
// script keep their numbers in error messages.

#include <QList>
#include <QStringList>

namespace qev::report {

class ScriptText {
public:
    QString text; // the program to compile
    QString functionName(int expression) const;
    // The expression whose function holds the position, -1 when none does.
    int expressionAt(int line, int column) const;

private:
    friend ScriptText assembleScript(const QString& script, const QStringList& expressions);
    int line_ = 0;                   // the line of the main block's begin
    QList<QPair<int, int>> columns_; // first and last column of each function
};

ScriptText assembleScript(const QString& script, const QStringList& expressions);

} // namespace qev::report
