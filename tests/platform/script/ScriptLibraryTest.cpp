// The standard library, as scripts call it, with Spanish number and date
// formats and a fixed clock (29 February 2024, 13:45:30).

#include "tests/platform/script/ScriptTestSupport.h"

#include <ctime>

using namespace scripttest;

namespace {

using ScriptLibrary = ScriptFixture;

// The Spanish settings from the fixture use a decimal comma and a thousands dot, so 1.5 prints as
// 1,5 and 1234567.891 as 1.234.567,89.
TEST_F(ScriptLibrary, Conversions) {
    // The cases show several parsing rules: a leading space is accepted, and a $ prefix reads hex,
    // so 12 + 16 = 28. The Def variants fall back on bad input, so 7 + 3 = 10. %1: picks an
    // argument by index. A -0.01 rounded to one decimal loses its minus sign.
    expectExpressions({
        {"IntToStr(42) + IntToStr(-7)", "42-7"},
        {"IntToHex(255, 4)", "00FF"},
        {"StrToInt(' 12') + StrToInt('$10')", "28"},
        {"StrToIntDef('x', 7) + StrToIntDef('3', 7)", "10"},
        {"FloatToStr(1.5)", "1,5"},
        {"FloatToStr(1 / 3)", "0,333333333333333"},
        {"FloatToStr(100)", "100"},
        {"StrToFloat('2,25') * 2", "4,5"},
        {"StrToFloatDef('abc', 1.5)", "1,5"},
        {"Format('%d-%s-%.2f', [5, 'a', 2.5])", "5-a-2,50"},
        {"Format('%5d|%-4s|%x|%.3d', [42, 'ab', 255, 7])", "   42|ab  |FF|007"},
        {"Format('%1:s %0:s', ['a', 'b'])", "b a"},
        {"Format('%n', [1234567.891])", "1.234.567,89"},
        {"Format('100%%', [])", "100%"},
        {"FormatFloat('0.00', 3.14159)", "3,14"},
        {"FormatFloat('#,##0.00', 1234567.891)", "1.234.567,89"},
        {"FormatFloat('0.#####', 2.5)", "2,5"},
        {"FormatFloat('000', 7)", "007"},
        {"FormatFloat('0.00;(0.00)', -1.5)", "(1,50)"},
        {"FormatFloat('0.0 km.', 12.34)", "12,3 km."},
        {"FormatFloat('0.0', -0.01)", "0,0"},
        {"VarToStr(Null) + 'x'", "x"},
        {"VarIsNull(Null) and not VarIsNull(0)", "True"},
        {"ValidInt('12') and not ValidInt('1.5') and ValidFloat('1,5') and ValidDate('31/12/2023')",
         "True"},
    });
}

TEST_F(ScriptLibrary, Texts) {
    // Copy clamps its range: start 0 acts as 1, a start past the end gives '', and an oversized
    // count stops at the end. Pos gives 3 or 0, hence 30. Length counts characters, so 'ñandú' is
    // 5.
    expectExpressions({
        {"Copy('abcdef', 2, 3)", "bcd"},
        {"Copy('abc', 0, 2) + '|' + Copy('abc', 5, 1) + '|' + Copy('abc', 2, 100)", "ab||bc"},
        {"Pos('cd', 'abcdef') * 10 + Pos('x', 'abc')", "30"},
        {"UpperCase('añb') + LowerCase('ÑX')", "AÑBñx"},
        {"'[' + Trim('  a b  ') + '][' + TrimLeft('  a ') + '][' + TrimRight(' a  ') + ']'",
         "[a b][a ][ a]"},
        {"StringReplace('a-b-c', '-', '+', [rfReplaceAll])", "a+b+c"},
        {"StringReplace('a-b-c', '-', '+', [])", "a+b-c"},
        {"StringReplace('aXbx', 'x', '_', [rfReplaceAll, rfIgnoreCase])", "a_b_"},
        {"QuotedStr('O''Brien')", "'O''Brien'"},
        {"CompareText('abc', 'ABC') = 0", "True"},
        {"SameText('Hola', 'HOLA')", "True"},
        {"StringOfChar('*', 3)", "***"},
        {"Length('') + Length('ñandú')", "5"},
    });
    // Traced: Delete(2,3) turns 'abcdef' into 'aef', and Insert at 2 gives 'aXYef'. A Delete past
    // the end changes nothing, and Insert at 0 prepends.
    Outcome o = runProgram(
        engine,
        QStringLiteral("var R: string; begin R := 'abcdef'; Delete(R, 2, 3); Insert('XY', R, 2); "
                       "Delete(R, 10, 1); Insert('<', R, 0); end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("<aXYef"));
}

TEST_F(ScriptLibrary, Arithmetic) {
    // Halves round to even: 2 + 4*10 + (-2)*100 = -158.
    expectExpressions({
        {"Round(2.5) + Round(3.5) * 10 + Round(-2.5) * 100", "-158"},
        {"Trunc(-2.7)", "-2"},
        {"Int(3.7) + Frac(0.25)", "3,25"},
        {"Sqrt(16)", "4"},
        {"Odd(3) and not Odd(4)", "True"},
        {"Round(Pi * 1000)", "3142"},
        {"Power(2, 10)", "1024"},
    });
}

TEST_F(ScriptLibrary, DatesFollowTheInjectedClock) {
    // DayOfWeek counts Sunday as 1, so Thursday is 5. IncMonth clamps the day to the target
    // month's length, and 'mm' right after 'hh' means minutes.
    expectExpressions({
        {"DateToStr(Date)", "29/02/2024"},
        {"TimeToStr(Time)", "13:45:30"},
        {"DateTimeToStr(Now)", "29/02/2024 13:45:30"},
        {"FormatDateTime('yyyy-mm-dd hh:nn:ss', EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, "
         "0))",
         "2024-02-29 13:45:30"},
        {"FormatDateTime('dddd d \"de\" mmmm', Date)", "jueves 29 de febrero"},
        {"FormatDateTime('dd/mm/yy hh:mm', Now)", "29/02/24 13:45"},
        {"DateToStr(IncMonth(EncodeDate(2024, 1, 31), 1))", "29/02/2024"},
        {"DateToStr(IncMonth(EncodeDate(2024, 3, 31), -13))", "28/02/2023"},
        {"DayOfWeek(EncodeDate(2024, 2, 29))", "5"},
        {"EncodeDate(1899, 12, 30) = 0", "True"},
        {"DateToStr(StrToDate('05/01/2024'))", "05/01/2024"},
        {"Now - Date > 0.5", "True"},
        {"IsLeapYear(2024) and not IsLeapYear(1900)", "True"},
    });
    // Format's %d does not pad, so the month comes out as 2 rather than 02.
    Outcome o = runProgram(
        engine,
        QStringLiteral("var R: string; y, m, d, h, n, s, ms: Word; begin DecodeDate(Now, y, m, d); "
                       "DecodeTime(Now, h, n, s, ms); R := Format('%d/%d/%d %d:%d:%d', [d, m, y, "
                       "h, n, s]); end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("29/2/2024 13:45:30"));
}

TEST_F(ScriptLibrary, DateTextsShowTheWallClockTimeWhateverTheTimeZone) {
    // 02:30 on 29 March 2026 does not exist in Madrid (clocks go from 2:00 to
    // 3:00), yet a report's data may hold it: it is shown as it is.
    const QByteArray zone = qgetenv("TZ");
    // tzset makes the C library reread TZ, so the zone change takes effect within this process.
    qputenv("TZ", "Europe/Madrid");
    tzset();
    expectExpressions({
        {"FormatDateTime('dd/mm/yyyy hh:nn', EncodeDate(2026, 3, 29) + EncodeTime(2, 30, 0, 0))",
         "29/03/2026 02:30"},
        {"DateTimeToStr(EncodeDate(2026, 3, 29) + EncodeTime(2, 30, 0, 0))", "29/03/2026 02:30:00"},
    });
    // isNull separates an unset TZ from one set to empty, so the previous state is restored
    // exactly.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

TEST_F(ScriptLibrary, MessageBoxesGoThroughTheDialogs) {
    // The script compares this answer with mrNo; the recorded 'msg:no' shows that the branch was
    // taken.
    dialogs.answer = 7;
    Outcome o = runProgram(
        engine, QStringLiteral("var R: Integer; begin ShowMessage('hola'); ShowMessage(12); "
                               "R := MessageDlg('¿Seguro?', mtConfirmation, [mbYes, mbNo], 0); "
                               "if R = mrNo then ShowMessage('no'); end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("7"));
    // The recorded dialog line shows mtConfirmation passed as 3 and [mbYes, mbNo] as the button
    // value 3. A number given to ShowMessage is shown as its text.
    EXPECT_EQ(dialogs.shown, QStringList({"msg:hola", "msg:12", "dlg:¿Seguro?:3:3", "msg:no"}));

    Engine silent; // without dialogs nothing is shown and MessageDlg answers mrCancel
    o = runProgram(silent, QStringLiteral("var R: Integer; begin ShowMessage('x'); R := "
                                          "MessageDlg('q', mtError, mbOKCancel, 0); end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    // 2 is the value returned for mrCancel when no dialogs are attached.
    EXPECT_EQ(o.result, QStringLiteral("2"));
}

TEST_F(ScriptLibrary, StringListAndConstants) {
    // Traced: CommaText gives three items, one of them quoted with a space. After Delete and
    // Insert the list is cero, dos tres, cuatro, and setting Values appends k=v. IndexOf ignores
    // case and finds cuatro at 2. Sorting and then adding 'b' lists b first. Assigning Text splits
    // on CRLF into 2 items.
    Outcome o = runProgram(
        engine,
        QStringLiteral(
            "var R: string; l: TStringList; i: Integer;\n"
            "begin\n"
            "  l := TStringList.Create;\n"
            "  l.CommaText := 'uno,\"dos tres\",cuatro';\n"
            "  R := IntToStr(l.Count) + l[1] + '|';\n"
            "  l.Delete(0);\n"
            "  l.Insert(0, 'cero');\n"
            "  l.Values['k'] := 'v';\n"
            "  R := R + l.Values['k'] + IntToStr(l.IndexOf('CUATRO')) + '|';\n"
            "  l.Sorted := True;\n"
            "  l.Add('b');\n"
            "  for i := 0 to l.Count - 1 do R := R + l.Strings[i] + ';';\n"
            "  l.Text := 'x' + #13#10 + 'y';\n"
            "  R := R + '|' + IntToStr(l.Count) + IntToStr(crHourGlass) + IntToStr(crDefault);\n"
            "  l.Free;\n"
            "end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    // The trailing -110 is the item count 2, crHourGlass as -11 and crDefault as 0, joined
    // together.
    EXPECT_EQ(o.result, QStringLiteral("3dos tres|v2|b;cero;cuatro;dos tres;k=v;|2-110"));
}

} // namespace
