// Running a program to its end, and Base64 decoding.

#include "tests/support/TestEnv.h"

#include "platform/Process.h"
#include "session/base64.h"
#include "session/uExec.h"

#include <QFile>

namespace {

class ExecAndWaitTest : public qevtest::Test {};

TEST_F(ExecAndWaitTest, ReturnsTheExitCode) {
    // The exit code is returned as is; a shell that kills itself with SIGTERM gives 128 + 15, the
    // usual code for death by signal 15.
    EXPECT_EQ(ExecAndWait(R"(sh -c "exit 3")"), 3);
    EXPECT_EQ(ExecAndWait(R"(sh -c "exit 0")"), 0);
    EXPECT_EQ(ExecAndWait(R"(sh -c "kill -TERM $$")"), 128 + 15);
}

TEST_F(ExecAndWaitTest, ProgramThatCannotStartIsNotExitCodeZero) {
    // A program that cannot start, or an empty command, gives std::nullopt; value_or(0) shows that
    // a caller must test the optional itself, since a failed start would otherwise read as exit 0.
    EXPECT_EQ(ExecAndWait("/no/such/program --flag"), std::nullopt);
    EXPECT_EQ(ExecAndWait(""), std::nullopt);
    EXPECT_EQ(ExecAndWait("/no/such/program").value_or(0), 0);
}

TEST_F(ExecAndWaitTest, WaitsForTheEndAndKeepsLongQuotedArguments) {
    const QString target = folders().root() + "/salida con blancos.txt";
    const QString payload(2000, 'x'); // far beyond any fixed command buffer
    // The 2000-character payload and a target path with blanks reach sh as separate arguments; the
    // file content checks that both arrived intact and that ExecAndWait waited past the 0.2-second
    // sleep.
    const QString command =
        QStringLiteral(R"(sh -c "sleep 0.2; printf %s """$1""" > """$2"""" sh %1 "%2")")
            .arg(payload, target);
    ASSERT_EQ(ExecAndWait(command), 0);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), payload.toUtf8());
}

TEST_F(ExecAndWaitTest, GoesThroughTheCurrentProcessRunner) {
    qev::ScriptedProcessRunner runner;
    runner.outcomes.push_back({true, 9, false, {}});
    runner.outcomes.push_back({false, 0, false, "not found"});
    // setProcessRunner returns the runner it replaces; it is put back before the ASSERT below, so
    // a failing assertion cannot leave the scripted runner installed.
    qev::IProcessRunner* previous = qev::setProcessRunner(&runner);
    // The quoted program path and the argument with blanks are split into a program and an
    // argument list with the quotes removed; the first scripted outcome supplies exit code 9.
    EXPECT_EQ(ExecAndWait(R"("/usr/bin/ffmpeg" -i "nota de voz.amr" out.wav)"), 9);
    // The second scripted outcome marks the program as not started, which ExecAndWait reports as
    // std::nullopt.
    EXPECT_EQ(ExecAndWait("ffmpeg"), std::nullopt);
    qev::setProcessRunner(previous);
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[0].program, "/usr/bin/ffmpeg");
    EXPECT_EQ(runner.calls[0].arguments, QStringList({"-i", "nota de voz.amr", "out.wav"}));
}

// The cases show that line breaks, blanks and characters outside the alphabet are skipped, that
// '=' ends only its own four-character group, and that a lone leftover character yields no byte.
TEST(Base64Test, DecodesWithPaddingLineBreaksAndStrayCharacters) {
    const struct {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TW\r\nF u\n", "Man"},
        {"SG9sYSwg\r\nbXVuZG8h", "Hola, mundo!"},
        {"TQ==TWE=", "MMa"}, // "=" ends only its own group
        {"TWE", "Ma"},       // a last group cut short
        {"T", ""},
        {"//79/A==", QByteArray("\xff\xfe\xfd\xfc", 4)},
        {"AAEC", QByteArray("\x00\x01\x02", 3)},
        {"*TWFu*", "Man"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64DecodeString(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

TEST(Base64Test, LongTextInManyLines) {
    // i * 7 truncated to char runs through all 256 byte values, because 7 and 256 share no factor;
    // the 1000 bytes encode to 334 × 4 = 1336 characters.
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data.append(static_cast<char>(i * 7));
    QByteArray encoded = data.toBase64();
    QString wrapped;
    // Wrapping at 76 gives 17 full lines and a last line of 44 characters, each ended by CR LF.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        wrapped += QString::fromLatin1(encoded.mid(i, 76)) + "\r\n";
    EXPECT_EQ(Base64DecodeString(wrapped), data);
}

} // namespace
