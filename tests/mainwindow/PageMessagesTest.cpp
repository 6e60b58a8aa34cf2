// Reading page messages and dispatching them to the window under each
// command's condition.

#include "tests/mainwindow/RecordingHandler.h"

#include <QLocale>
#include <QTime>
#include <cctype>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using Result = PageMessageDispatcher::Result;

// ExtractPageMessage returns the text after the QEVJS_ marker, matched case-sensitively. With no
// marker it gives an empty optional, while the bare marker gives an engaged but empty string.
TEST(PageMessage, MarkerIsFoundInExactCaseOnly) {
    EXPECT_EQ(ExtractPageMessage(QStringLiteral("QEVJS_SELE_PLATE1234ABC")),
              QStringLiteral("SELE_PLATE1234ABC"));
    EXPECT_FALSE(ExtractPageMessage(QStringLiteral("qevjs_SELE_PLATE1234ABC")));
    EXPECT_FALSE(ExtractPageMessage(QStringLiteral("SELE_PLATE1234ABC")));
    EXPECT_EQ(ExtractPageMessage(QStringLiteral("QEVJS_")), QString());
}

// Each field ends at the next blank, which is consumed with it. remainder then takes everything
// left and leaves nothing, so a second remainder call returns empty.
TEST(PayloadReader, FieldsUpToTheNextBlankAndTheRemainder) {
    PayloadReader r(QStringLiteral("12 -7 40.5 Furgoneta de reparto"));
    EXPECT_EQ(r.integerField(), 12);
    EXPECT_EQ(r.integerField(), -7);
    EXPECT_EQ(r.decimalField(), 40.5);
    EXPECT_EQ(r.remainder(), QStringLiteral("Furgoneta de reparto"));
    EXPECT_EQ(r.remainder(), QString());

    PayloadReader last(QStringLiteral("12"));
    // A token with no blank after it is not a field, so integerField fails and the token is still
    // there for remainder.
    EXPECT_FALSE(last.integerField()) << "a field that no blank follows is missing";
    EXPECT_EQ(last.remainder(), QStringLiteral("12"));
}

TEST(PayloadReader, NumbersAreStrictAndLocaleFree) {
    QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    // Decimals accept a sign, a point, an exponent and a trailing point. They reject a comma,
    // surrounding blanks, hex forms, inf, nan and a doubled sign. Integers accept only plain
    // signed digits, so "1e3" and "99999999999" (beyond int) parse as decimals only.
    const struct {
        const char* text;
        std::optional<double> decimal;
        std::optional<int> integer;
    } cases[] = {
        {"40.4167", 40.4167, std::nullopt},
        {"-3.7037", -3.7037, std::nullopt},
        {"40,4167", std::nullopt, std::nullopt},
        {"17", 17, 17},
        {"+5", 5, 5},
        {"-0", 0, 0},
        {"", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"0x1F", std::nullopt, std::nullopt},
        {"$1F", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"1e3", 1000, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"99999999999", 99999999999.0, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"1.", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(ParsePageDecimal(text), c.decimal) << c.text;
        EXPECT_EQ(ParsePageInteger(text), c.integer) << c.text;
    }
    QLocale::setDefault(saved);
}

// One table row: the message after the marker, the handler's ready and selection flags before
// dispatch, the expected Result, and the handler's recorded calls.
struct DispatchCase {
    const char* message;
    bool ready;
    bool selection;
    Result result;
    const char* calls; // the handler's calls joined by " | "
};

// Names the case in test listings by its message, in characters every test
// runner accepts.
void PrintTo(const DispatchCase& c, std::ostream* os) {
    // Every character that is not a letter or digit becomes '_', and the set flags are appended,
    // so one message under different flags gets different names. The unsigned char cast keeps
    // isalnum defined for bytes above 127.
    for (const char* p = c.message; *p; ++p)
        *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    *os << (c.ready ? "_ready" : "") << (c.selection ? "_selection" : "");
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, CallsTheHandlerUnderTheCommandsCondition) {
    // Each case builds a fresh handler and dispatcher, so the two flags are the only state carried
    // into dispatch.
    const DispatchCase& c = GetParam();
    RecordingHandler handler;
    handler.ready = c.ready;
    handler.selection = c.selection;
    PageMessageDispatcher dispatcher(handler);
    // The handler's rows must be registered before dispatch; otherwise every message would come
    // back UnknownCommand.
    dispatcher.add(handler.rows());
    EXPECT_EQ(dispatcher.dispatch(QString::fromUtf8(c.message)), c.result);
    EXPECT_EQ(handler.calls.join(QStringLiteral(" | ")), QString::fromUtf8(c.calls));
}

// R and S are both true. They only name the column they fill in the table, where false fills the
// other.
constexpr bool R = true; // map ready
constexpr bool S = true; // place-selection mode

// Handled can record no call: DEST_CLICK with id 0 or an unreadable id, POPUP_VEHI with an empty
// plate, ARE_EDITED with no points. CREATEGPSR records GpsReadPoint before it reads its later
// fields, so a bad later field (text, 60 or 7.5 at the end) still leaves that call. AREA_COLOR
// passes the color on in lower case.
INSTANTIATE_TEST_SUITE_P(
    Commands, Dispatch,
    ::testing::Values(
        // Commands without a condition work before the map is ready.
        DispatchCase{"PLAY_VOICEm8F2A", false, false, Result::Handled, "PlayVoice(m8F2A)"},
        DispatchCase{"ZOOOOOOOOManything", false, false, Result::Handled, "Zoom()"},
        DispatchCase{"ISONLYTEXThola mundo", false, false, Result::Handled, "OnlyText(hola mundo)"},
        DispatchCase{"FINISHINIT", false, false, Result::Handled, "FinishInit()"},
        DispatchCase{"SELE_PLATE1234ABC", false, false, Result::Handled, "SelePlate(1234ABC)"},
        // The plate stays as sent: no point is made a comma.
        DispatchCase{"SELE_PLATEAB.12 X", false, false, Result::Handled, "SelePlate(AB.12 X)"},
        DispatchCase{"CREATE_DES40.4167 -3.7037", false, false, Result::Handled,
                     "CreateDestination(40.4167,-3.7037)"},
        DispatchCase{"CREATE_DES40,4167 -3,7037", false, false, Result::Malformed, ""},
        DispatchCase{"EDIT_DESTI17", false, false, Result::Handled, "EditDestination(17)"},
        DispatchCase{"EDIT_DESTI17x", false, false, Result::Malformed, ""},
        // MAP__POPUP: ready and not in place-selection mode.
        DispatchCase{"MAP__POPUP120 45 40.4167 -3.7037", R, false, Result::Handled,
                     "MapPopup(120,45,40.4167,-3.7037)"},
        DispatchCase{"MAP__POPUP120 45 40.4167 -3.7037", false, false, Result::ConditionNotMet, ""},
        DispatchCase{"MAP__POPUP120 45 40.4167 -3.7037", R, S, Result::ConditionNotMet, ""},
        DispatchCase{"MAP__POPUP120 4x 40.4167 -3.7037", R, false, Result::Malformed, ""},
        DispatchCase{"MAP__POPUP120 45 40.4167", R, false, Result::Malformed, ""},
        // POPUPMULTI skips three characters of the page's own before x.
        DispatchCase{"POPUPMULTIabc30 40|d17|m8F2A|v1234 ABC", R, false, Result::Handled,
                     "PopupMulti(30,40,d17|m8F2A|v1234 ABC)"},
        DispatchCase{"POPUPMULTI12330 40|d17", R, S, Result::Handled, "PopupMulti(30,40,d17)"},
        DispatchCase{"POPUPMULTIabc30 40", R, false, Result::Malformed, ""},
        DispatchCase{"POPUPMULTIabc30 40|d17", false, false, Result::ConditionNotMet, ""},
        DispatchCase{"POPUP_VOIC5 6 m8F2A", R, false, Result::Handled, "PopupVoice(5,6,m8F2A)"},
        DispatchCase{"POPUP_DEST5 6 17", R, false, Result::Handled, "PopupDestination(5,6,17)"},
        DispatchCase{"POPUP_DEST5 6 x17", R, false, Result::Malformed, ""},
        DispatchCase{"POPUP_DEST5 6 17", false, false, Result::ConditionNotMet, ""},
        // The plate is the remainder, blanks and points included.
        DispatchCase{"POPUP_VEHI5 6 AB.12 CD", R, false, Result::Handled,
                     "PopupVehicle(5,6,AB.12 CD)"},
        DispatchCase{"POPUP_VEHI5 6 ", R, false, Result::Handled, ""},
        // CREATEGPSR keeps the point it took when a later field is bad.
        DispatchCase{"CREATEGPSR1 2 40.5 -3.25 55.5 1.25 7", R, false, Result::Handled,
                     "GpsReadPoint(40.5,-3.25) | CreateGpsRead(40.5,-3.25,55.5,1.25,7)"},
        DispatchCase{"CREATEGPSR1 2 40.5 -3.25 fast 1.25 7", R, false, Result::Malformed,
                     "GpsReadPoint(40.5,-3.25)"},
        DispatchCase{"CREATEGPSR1 2 40.5 -3.25 55.5 1.25 60", R, false, Result::Malformed,
                     "GpsReadPoint(40.5,-3.25)"},
        DispatchCase{"CREATEGPSR1 2 40.5 -3.25 55.5 1.25 7.5", R, false, Result::Malformed,
                     "GpsReadPoint(40.5,-3.25)"},
        DispatchCase{"CREATEGPSR1 2 north -3.25 55.5 1.25 7", R, false, Result::Malformed, ""},
        DispatchCase{"CREATEGPSR1 2 40.5 -3.25 55.5 1.25 7", false, false, Result::ConditionNotMet,
                     ""},
        // DEST_CLICK only in place-selection mode; an unreadable id is 0 and does nothing.
        DispatchCase{"DEST_CLICK17", false, S, Result::Handled, "DestinationClick(17)"},
        DispatchCase{"DEST_CLICKabc", false, S, Result::Handled, ""},
        DispatchCase{"DEST_CLICK0", R, S, Result::Handled, ""},
        DispatchCase{"DEST_CLICK17", R, false, Result::ConditionNotMet, ""},
        DispatchCase{"AREA_ADDEDx-3.7y40.4;x-3.6y40.5", false, false, Result::Handled,
                     "AreaAdded(x-3.7y40.4;x-3.6y40.5)"},
        DispatchCase{"CIRCLE_ADDx-3.7y40.4", false, false, Result::Handled,
                     "CircleAdded(x-3.7y40.4)"},
        DispatchCase{"PATH_ADDED", false, false, Result::Handled, "PathAdded()"},
        DispatchCase{"AREA_ADD_C", false, false, Result::Handled, "AreaAddCancelled()"},
        DispatchCase{"AREA_COLOR#FF8000", false, false, Result::Handled, "AreaColor(#ff8000)"},
        DispatchCase{"AREA_COLOR#GG8000", false, false, Result::Malformed, ""},
        DispatchCase{"ARE_EDITED42/SEP/x-3.7y40.4", false, false, Result::Handled,
                     "AreaEdited(42,x-3.7y40.4)"},
        DispatchCase{"ARE_EDITED42/SEP/", false, false, Result::Handled, ""},
        DispatchCase{"ARE_EDITED42x-3.7y40.4", false, false, Result::Malformed, ""},
        // Unknown and wrong-case commands are ignored.
        DispatchCase{"finishinit", R, false, Result::UnknownCommand, ""},
        DispatchCase{"FINISHINI", R, false, Result::UnknownCommand, ""},
        DispatchCase{"", R, false, Result::UnknownCommand, ""}));

TEST(PageMessageDispatcher, ACommandAnsweredTwiceIsAWiringFault) {
    RecordingHandler handler;
    PageMessageDispatcher dispatcher(handler);
    // Only zoom is registered, so FINISHINIT has no row and is unknown.
    dispatcher.add({PageCommands::zoom([] {})});
    EXPECT_EQ(dispatcher.dispatch(QStringLiteral("FINISHINIT")), Result::UnknownCommand);
    // Registering a second row for a command already answered throws std::logic_error.
    EXPECT_THROW(dispatcher.add({PageCommands::zoom([] {})}), std::logic_error);
    // After the throw, the first zoom row still answers, so the rejected add left the registration
    // intact.
    EXPECT_EQ(dispatcher.dispatch(QStringLiteral("ZOOOOOOOOM")), Result::Handled);
}

TEST(OnlyTextLogLine, TimeThenText) {
    // Only the ": hola" ending and the zero-padded minute 05 are checked, so the rest of the time
    // format may vary.
    const QString line = OnlyTextLogLine(QTime(9, 5, 7), QStringLiteral("hola"));
    EXPECT_TRUE(line.endsWith(QStringLiteral(": hola"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("05"))) << line.toStdString();
}

} // namespace
