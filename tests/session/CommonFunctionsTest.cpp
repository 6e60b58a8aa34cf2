// Folders of the program, JSON string values, file names and file versions.

#include "tests/support/TestEnv.h"

#include "session/uCommonFunctions.h"
#include "session/uMyRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

// Each test gets a fresh fixture whose folders() supply the cache folder; the first test depends
// on qevtrak not existing there yet, which its ASSERT_FALSE checks.
class FoldersTest : public qevtest::Test {};

TEST_F(FoldersTest, TempFolderIsCreatedBelowTheUserCache) {
    // The expected path ends in a slash, so the comparison also checks that GetTempFolder returns
    // the folder with a trailing separator.
    const QString expected = folders().cacheDir() + "/qevtrak/";
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(GetTempFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(GetTempFolder(), expected); // an existing folder is fine
}

TEST_F(FoldersTest, TempFolderThatCannotBeCreatedRaises) {
    // A plain file named qevtrak takes the place the folder would need, so creating the folder
    // fails and GetTempFolder must throw std::runtime_error instead of returning a path.
    QFile blocker(folders().cacheDir() + "/qevtrak");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(GetTempFolder(), std::runtime_error);
}

TEST_F(FoldersTest, IconFoldersFollowTheProgramFolder) {
    // No program folder stored yet: the executable's own.
    const QString exeFolder = QCoreApplication::applicationDirPath() + "/";
    // Before any appPath is stored, both folders hang off the executable's directory, with icons/
    // and icons/vi/ appended.
    EXPECT_EQ(GetIconsFolder(), exeFolder + "icons/");
    EXPECT_EQ(GetVehicleIconsFolder(), exeFolder + "icons/vi/");

    // Storing appPath under kQevRegKey moves both folders; the stored value has no trailing slash,
    // so the expected results show that a separator is added before icons/.
    WriteRegString(kQevRegKey, "appPath", "/opt/qevtrak");
    EXPECT_EQ(GetIconsFolder(), "/opt/qevtrak/icons/");
    EXPECT_EQ(GetVehicleIconsFolder(), "/opt/qevtrak/icons/vi/");
    EXPECT_TRUE(GetVehicleIconsFolder().endsWith("/icons/vi/"));
}

TEST(JsonStringValueTest, ValuesFoundDecodedOrEmpty) {
    // Each row holds the JSON text, the member name and the expected UTF-8 result; an empty result
    // stands both for a missing or broken value and for a value that is really empty, so callers
    // cannot tell these apart.
    const struct {
        const char* json;
        const char* name;
        const char* expected;
    } cases[] = {
        {R"({"place_id":1,"display_name":"Calle 1, Madrid","lat":"40.4"})", "display_name",
         "Calle 1, Madrid"},
        // A blank after the colon is not found by the plain search.
        {R"({"display_name": "Calle 1, Madrid"})", "display_name", ""},
        {R"({"name":"x"})", "display_name", ""},
        {R"({"display_name":"sin cierre)", "display_name", ""},
        {R"({"display_name":""})", "display_name", ""},
        // The first occurrence wins; the member name is case-sensitive.
        {R"({"a":"uno","a":"dos"})", "a", "uno"},
        {R"({"A":"uno"})", "a", ""},
        // Escapes are decoded, and an escaped quote does not end the value.
        {R"({"v":"Avda. de Espa\u00f1a, M\u00e1laga"})", "v", "Avda. de España, Málaga"},
        {R"({"v":"dijo \"hola\" y se fue","w":"x"})", "v", "dijo \"hola\" y se fue"},
        {R"({"v":"a\\b\/c\nd\te"})", "v", "a\\b/c\nd\te"},
        {R"({"v":"\ud83d\ude97"})", "v", "\xF0\x9F\x9A\x97"},
        {R"({"v":"a\\"})", "v", "a\\"},
        // Broken escapes give nothing rather than half a value.
        {R"({"v":"a\u00zz"})", "v", ""},
        {R"({"v":"a\q"})", "v", ""},
        {R"({"v":"a\)", "v", ""},
    };
    // The JSON text is streamed into each failure message so the failing case is named.
    for (const auto& c : cases)
        EXPECT_EQ(GetJsonStringValue(QString::fromUtf8(c.json), c.name),
                  QString::fromUtf8(c.expected))
            << c.json;
}

TEST(SanitizeNameTest, ForbiddenCharactersAndTrimming) {
    // The cases show '/', ':', '*', '<', '>', '|' and '\\' each turning into '_', while '?' and
    // '"' are kept; blanks and control characters such as tab, \x01 and CR LF at either end are
    // removed, so "   " becomes empty.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {" a/b:c? ", "a_b_c?"},
        {"*<>|\\", "_____"},
        {"\t\x01informe \"final\"\r\n", "informe \"final\""},
        {"Informe de ruta", "Informe de ruta"},
        {"   ", ""},
        {"año/mes", "año_mes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeName(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

// The test binary's own version must equal QEV_VERSION_TEXT and have four dot-separated parts.
TEST(FileVersionTest, OwnModuleCarriesTheBuildVersion) {
    const QString version = GetFileVersionText(QCoreApplication::applicationFilePath());
    EXPECT_EQ(version, QStringLiteral(QEV_VERSION_TEXT));
    EXPECT_EQ(version.split('.').size(), 4);
    // An existing file without version data, a missing file and an empty path all give an empty
    // string rather than an error.
    EXPECT_EQ(GetFileVersionText("/bin/sh"), "");
    EXPECT_EQ(GetFileVersionText("/no/such/file"), "");
    EXPECT_EQ(GetFileVersionText(""), "");
}

} // namespace
