#pragma once
// Small helpers shared by the script engine tests.

#include "platform/script/ScriptEngine.h"
#include "platform/script/ScriptFormat.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace scripttest {

using namespace qev::script;

// Answers fixed dates and records the boxes a script opens.
class FixedClock : public Clock {
public:
    QDateTime at = QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30));
    QDateTime now() const override { return at; }
};

class RecordingDialogs : public Dialogs {
public:
    QStringList shown;
    int answer = 6;
    void showMessage(const QString& text) override { shown << QStringLiteral("msg:") + text; }
    int messageDlg(const QString& text, int type, unsigned buttons) override {
        shown << QStringLiteral("dlg:%1:%2:%3").arg(text).arg(type).arg(buttons);
        return answer;
    }
};

// Runs a whole program whose result is the global variable R.
struct Outcome {
    bool compiled = false;
    bool ran = false;
    QString result; // VarToStr of R
    ErrorInfo error;
};

inline Outcome runProgram(Engine& e, const QString& program) {
    Outcome o;
    e.setScript(program);
    o.compiled = e.compile();
    if (o.compiled)
        o.ran = e.run();
    o.error = e.error();
    if (o.ran)
        o.result = e.variable(QStringLiteral("R")).toString();
    return o;
}

inline void useSpanishFormats() {
    formatSettings() = FormatSettings();
}

struct Case {
    const char* code;
    const char* expected;
};

// An engine with Spanish formats, the fixed clock and recording dialogs, and
// checks of tables of expressions (assigned to R) or whole programs.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        useSpanishFormats();
        engine.setClock(&clock);
        engine.setDialogs(&dialogs);
    }
    FixedClock clock;
    RecordingDialogs dialogs;
    Engine engine;

    void expectPrograms(const std::vector<Case>& cases,
                        const QString& wrapper = QStringLiteral("%1")) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            Outcome o = runProgram(engine, wrapper.arg(QString::fromUtf8(c.code)));
            ASSERT_TRUE(o.ran) << o.error.message.toStdString() << " at "
                               << o.error.position().toStdString();
            EXPECT_EQ(o.result.toStdString(), c.expected);
        }
    }
    void expectExpressions(const std::vector<Case>& cases) {
        expectPrograms(cases, QStringLiteral("var R: Variant;\nbegin\n  R := %1;\nend."));
    }
};

} // namespace scripttest
