// The generator of the web-service model refuses a description with a mistake
// instead of writing code that would not build or would write the wrong XML.

#include "tests/support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The generator's outcome: its exit code and its standard error as text, which the tests search
// for an expected message.
struct Generated {
    int exitCode;
    QString errors;
};

// Writes the description to model.xml in dir and runs qev_wsgen with that path, the variant and
// dir as the output folder. It waits at most 30000 ms. A file that cannot be opened, or a run that
// does not finish, fails the test, but a result is still returned.
Generated generate(const QTemporaryDir& dir, const QByteArray& description,
                   const QString& variant = "program") {
    const QString path = dir.filePath("model.xml");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(description);
    f.close();
    QProcess p;
    p.start(qevtest::executable("qev_wsgen"), {path, variant, dir.path()});
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

const QByteArray kHead =
    "<service name='W' port='P' interfaceId='{X}' namespace='http://tempuri.org/' "
    "makerNamespace='http://m/' servicePath='/s.asmx' programHost='a' libraryHost='b'>";

} // namespace

TEST(Wsgen, RefusesMistakes) {
    struct Case {
        const char* what;
        QByteArray body;
        const char* message;
    };
    // Each body holds one mistake: a misspelt type, field y naming field x's element, an array of
    // the undeclared B, a class with a field of its own type, one name used by a class and an
    // enum, and an unknown only value.
    const Case cases[] = {
        {"unknown field type", "<class name='A'><field name='x' type='Strin'/></class>",
         "unknown type Strin"},
        {"element twice",
         "<class name='A'><field name='x' type='int'/><field name='y' element='x' "
         "type='int'/></class>",
         "element x twice"},
        {"array of nothing known", "<array name='ArrayOfB' item='B'/>", "array ArrayOfB"},
        {"class holding itself", "<class name='A'><field name='a' type='A'/></class>",
         "holds itself"},
        {"type declared twice", "<class name='A'/><enum name='A'><value name='v'/></enum>",
         "declared twice"},
        {"unknown variant", "<class name='A' only='both'/>", "unknown variant"},
    };
    // One directory serves every case; generate replaces model.xml each time.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const Generated r = generate(dir, kHead + c.body + "</service>");
        // Exit code 1 marks a refused description; c.what names the case in the failure output.
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_TRUE(r.errors.contains(c.message)) << c.what << ": " << r.errors.toStdString();
    }
}

TEST(Wsgen, WritesOnlyTheVariantAsked) {
    QTemporaryDir dir;
    // y is marked only='library', so the program variant, which is generate's default, must write
    // x and leave y out.
    const QByteArray body =
        "<class name='A'><field name='x' type='int'/><field name='y' type='int' only='library'/>"
        "</class></service>";
    // Stops the test before opening a header that a failed run would not have written.
    ASSERT_EQ(generate(dir, kHead + body).exitCode, 0);
    QFile header(dir.filePath("WebServiceGPS.h"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QByteArray text = header.readAll();
    EXPECT_TRUE(text.contains("int x{};"));
    EXPECT_FALSE(text.contains("int y{};"));
    EXPECT_TRUE(text.contains("\"http://a/s.asmx\""));
}
