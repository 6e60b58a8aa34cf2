// The language: expressions, statements, declarations, and the errors found
// when compiling and when running, each as a table of snippets.

#include "tests/platform/script/ScriptTestSupport.h"

#include <QThread>
#include <ctime>

using namespace scripttest;

namespace {

using ScriptLanguage = ScriptFixture;

TEST_F(ScriptLanguage, ExpressionsFollowPascalPrecedenceAndTypes) {
    // Each pair is a snippet and the text its value should print as. The pairs show that div
    // truncates toward zero (-7 div 2 gives -3), that mod keeps the dividend's sign (-7 mod 3
    // gives -1), and that real results print with a decimal comma (7 / 2 gives 3,5). On an
    // integer, not is bitwise, so not 0 gives -1. The last pair expects the largest Int64 plus one
    // to wrap to a negative value rather than raise an error.
    expectExpressions({
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"10 - 4 - 3", "3"},
        {"7 div 2", "3"},
        {"-7 div 2", "-3"},
        {"7 mod 3", "1"},
        {"-7 mod 3", "-1"},
        {"7 / 2", "3,5"},
        {"2 + 3.5", "5,5"},
        {"1 shl 4", "16"},
        {"256 shr 2", "64"},
        {"5 and 3", "1"},
        {"5 or 3", "7"},
        {"5 xor 3", "6"},
        {"not 0", "-1"},
        {"-(-3)", "3"},
        {"$FF + 1", "256"},
        {"1e3", "1000"},
        {"True and not False", "True"},
        {"(1 < 2) and (3 >= 3)", "True"},
        {"1 = 1.0", "True"},
        {"2 <> 2", "False"},
        {"'ab' + 'cd'", "abcd"},
        {"'a' + 'b'", "ab"},
        {"'abc' < 'abd'", "True"},
        {"'x' + #65 + #$42", "xAB"},
        {"'It''s'", "It's"},
        {"'a'#13#10'b' = 'a' + Chr(13) + Chr(10) + 'b'", "True"},
        {"3 in [1, 3..5]", "True"},
        {"6 in [1, 3..5]", "False"},
        {"'c' in ['a'..'z']", "True"},
        {"Length('hello')", "5"},
        {"Ord('A') + Ord(True)", "66"},
        {"Chr(66)", "B"},
        {"Integer('A')", "65"},
        {"Abs(-5) + Sqr(3)", "14"},
        {"Abs(-2.5)", "2,5"},
        {"Succ(5) + Pred(5)", "10"},
        {"Pred('b')", "a"},
        {"VarIsNull(Null + 1)", "True"},
        {"Null = Null", "True"},
        {"9223372036854775807 + 1 < 0", "True"},
    });
}

TEST_F(ScriptLanguage, StatementsAndDeclarations) {
    // Each snippet is a whole program, and the expected text is what it leaves in R. Traces: the
    // while loop adds only the odd i from 1 to 9 before Break, giving 25. The repeat loop stops at
    // 12, the first multiple of 3 above 10. F(4) + F(0) gives 8 + -1 = 7. a[5] + Low(a) + High(a)
    // gives 25 + 1 + 5 = 31. After b := a, changing b leaves a alone, so 1*10 + 5 gives 15. Inc
    // and Dec give 14, then Ord('b') 98 and a[1] 3 make 115. Later and Count2-style calls work
    // before the routine is declared.
    expectPrograms({
        {"var R: Integer; begin if 1 > 2 then R := 1 else if 2 > 1 then R := 2 else R := 3; end.",
         "2"},
        {"var R, i: Integer; begin for i := 1 to 10 do R := R + i; end.", "55"},
        {"var R: string; i: Integer; begin for i := 3 downto 1 do R := R + IntToStr(i); end.",
         "321"},
        {"var R: string; c: Char; begin for c := 'a' to 'e' do R := R + c; end.", "abcde"},
        {"var R, i: Integer; begin i := 0; while True do begin Inc(i); if i mod 2 = 0 then "
         "Continue; if i > 9 then Break; "
         "R := R + i; end; end.",
         "25"},
        {"var R: Integer; begin repeat R := R + 3 until R > 10; end.", "12"},
        {"var R: string; x: Integer;\nbegin\n for x := 0 to 12 do\n  case x of\n   0: R := R + "
         "'z';\n   1, 2: R := R + 'p';\n"
         "   3..5: R := R + 'r';\n  else\n   R := R + '.';\n  end;\nend.",
         "zpprrr......."},
        {"var R: Integer; begin case 'hola' of 'adios': R := 1; 'hola': R := 2; end; end.", "2"},
        {"var R: string; begin try R := 'a'; raise Exception.Create('boom'); R := 'never'; except "
         "R := R + ExceptionMessage; end; end.",
         "aboom"},
        {"var R: string; begin try try R := '1'; finally R := R + '2'; end; except R := R + '3'; "
         "end; end.",
         "12"},
        {"var R: string; begin try try raise Exception.Create('x'); finally R := R + 'f'; end; "
         "except R := R + 'e'; end; end.",
         "fe"},
        {"var R: string; begin try try raise Exception.Create('inner'); except raise; end; except "
         "R := ExceptionMessage; end; end.",
         "inner"},
        {"var R: Integer; procedure P; begin R := 1; Exit; R := 2; end; begin P; end.", "1"},
        {"var R: Integer; function F(x: Integer): Integer; begin if x > 0 then Exit(x * 2); Result "
         ":= -1; end; begin R := F(4) + F(0); end.",
         "7"},
        {"var R: Integer; function Twice(x: Integer): Integer; begin Twice := x * 2; end; begin R "
         ":= Twice(21); end.",
         "42"},
        {"var R: string; a, b: string; procedure Swap(var x, y: string); var t: string; begin t := "
         "x; x := y; y := t; end; "
         "begin a := 'A'; b := 'B'; Swap(a, b); R := a + b; end.",
         "BA"},
        {"var R: string; function J(const a: string; b: Integer = 7; c: string = 'z'): string; "
         "begin Result := a + IntToStr(b) + c; end; "
         "begin R := J('x') + J('y', 1) + J('w', 2, 'q'); end.",
         "x7zy1zw2q"},
        {"var R: Int64; function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else "
         "Result := n * Fact(n - 1); end; "
         "begin R := Fact(20); end.",
         "2432902008176640000"},
        {"var R: Integer; a: array[1..5] of Integer; i: Integer; begin for i := 1 to 5 do a[i] := "
         "i * i; R := a[5] + Low(a) + High(a); end.",
         "31"},
        {"var R: Integer; a: array of string; begin SetLength(a, 3); a[2] := 'xyz'; R := Length(a) "
         "* 10 + Length(a[2]); end.",
         "33"},
        {"var R: Integer; m: array[0..2, 0..3] of Integer; i, j: Integer; begin for i := 0 to 2 do "
         "for j := 0 to 3 do m[i, j] := i * j; "
         "R := m[2, 3] + m[1][2]; end.",
         "8"},
        {"var R: Integer; a, b: array[0..1] of Integer; begin a[0] := 1; b := a; b[0] := 5; R := "
         "a[0] * 10 + b[0]; end.",
         "15"},
        {"var R: Integer; function Sum(const v: array of Integer): Integer; var i: Integer; begin "
         "for i := 0 to High(v) do "
         "Result := Result + v[i]; end; begin R := Sum([1, 2, 3, 4]); end.",
         "10"},
        {"var R: string; begin R := 'hello'; R[1] := 'J'; R := R + R[5]; end.", "Jelloo"},
        {"var R: Boolean; s: set of 0..31; begin s := [1, 2] + [5]; R := (5 in s) and not (3 in s) "
         "and ([1] <= s); end.",
         "True"},
        {"var R: Boolean; s: set of 0..31; begin s := [1, 2, 5]; R := (s >= [1, 5]) and not (s >= "
         "[3]) and not (s <= [1]) and (s = [5, 2, 1]) and (s <> [1]) and not (s <> [1, 2, 5]); "
         "end.",
         "True"},
        {"type TColor = (cRed, cGreen, cBlue); var R: string; c: TColor; begin c := cBlue; case c "
         "of cRed: R := 'r'; cBlue: R := 'b'; end; "
         "R := R + IntToStr(Ord(c)); end.",
         "b2"},
        {"const Base = 10; Name = 'n'; Half = Base / 4; var R: string; begin R := Name + "
         "IntToStr(Base * 2) + FloatToStr(Half); end.",
         "n202,5"},
        {"type TNames = array of string; TNum = Integer; var R: TNum; n: TNames; begin "
         "SetLength(n, 2); R := Length(n); end.",
         "2"},
        {"var R: Integer; procedure B; forward; procedure A; begin B; end; procedure B; begin R := "
         "9; end; begin A; end.",
         "9"},
        {"var R: string; procedure A; begin R := R + Later(2); end; function Later(n: Integer): "
         "string; begin Result := IntToStr(n); end; "
         "begin A; A; end.",
         "22"},
        {"var R: Integer; c: Char; a: array[0..1] of Integer; begin R := 5; Inc(R); Inc(R, 10); "
         "Dec(R, 2); c := 'a'; Inc(c); "
         "Inc(a[1], 3); R := R + Ord(c) + a[1]; end.",
         "115"},
        {"var R: Variant; v: Variant; begin v := '1'; v := v + 2; R := v * 2; end.", "6"},
        {"var R: Variant; begin R := 'a' + VarToStr(Null) + 'b'; end.", "ab"},
        {"var R: string; l: TStringList; begin l := TStringList.Create; try l.Add('b'); "
         "l.Add('a'); with l do begin Sort; "
         "R := Strings[0] + IntToStr(Count); end; finally l.Free; end; end.",
         "a2"},
        {"var R: Integer; i: Integer; begin for i := 1 to 3 do begin if i = 2 then Continue; R := "
         "R + i; end; end.",
         "4"},
        {"var R: string; procedure P(s: string); begin s := s + '!'; R := s; end; var k: string; "
         "begin k := 'x'; P(k); R := R + k; end.",
         "x!x"},
    });
}

// One expected failure: the snippet, a piece of the message that must occur in it, the 1-based
// line, and a column that is checked only when nonzero.
struct ErrorCase {
    const char* code;
    const char* message; // part of the message
    int line;
    int column; // 0: not checked
};

TEST_F(ScriptLanguage, CompileErrorsCarryMessageLineAndColumn) {
    // Columns are 1-based and count the leading spaces. "  x := 1;" fails at column 3, where x
    // starts. For the unterminated string, column 15 is the opening quote after "  ShowMessage(".
    // For "  i := 10 div 0;", column 11 is where div starts, so a constant division by zero is
    // caught before running. The missing '.' after "end" is reported at column 4, just past the
    // word.
    const ErrorCase cases[] = {
        {"begin\n  x := 1;\nend.", "Identificador no declarado: 'x'", 2, 3},
        {"var i: Integer;\nbegin\n  i := 'abc';\nend.", "Tipos incompatibles: 'String' y 'Integer'",
         3, 8},
        {"var s: string;\nbegin\n  s := 1 + 'a';\nend.", "Tipos incompatibles", 3, 10},
        {"begin\n  if 1 then ;\nend.", "Tipos incompatibles: 'Integer' y 'Boolean'", 2, 6},
        {"begin\n  ShowMessage('a')\n  ShowMessage('b');\nend.", "Se esperaba ';'", 3, 3},
        {"begin\n  Break;\nend.", "fuera de un bucle", 2, 3},
        {"begin\n  ShowMessage('abc);\nend.", "Cadena sin terminar", 2, 15},
        {"var a: Integer;\n    a: string;\nbegin end.", "Identificador redeclarado: 'a'", 2, 5},
        {"const K = 1;\nbegin\n  K := 2;\nend.", "No se puede asignar", 3, 3},
        {"var l: TStringList;\nbegin\n  l.Nada;\nend.", "no tiene el miembro 'Nada'", 3, 5},
        {"begin\n  ShowMessage('a', 'b');\nend.", "Demasiados parámetros", 2, 20},
        {"function F(a: Integer): Integer; begin Result := a; end;\nbegin\n  F;\nend.",
         "Faltan parámetros", 3, 3},
        {"procedure P(var x: Integer); begin end;\nbegin\n  P(3);\nend.", "por referencia", 3, 5},
        {"begin\n  ShowMessage('x');\nend", "Se esperaba '.'", 3, 4},
        {"var i: Integer;\nbegin\n  i := 1 +;\nend.", "Se esperaba una expresión", 3, 11},
        {"procedure P; forward;\nbegin\nend.", "sin cuerpo", 1, 11},
        {"var i: Integer;\nbegin\n  i := 10 div 0;\nend.", "División por cero", 3, 11},
        {"begin\n  { no end of comment\nend.", "Comentario sin terminar", 2, 3},
        {"var x: Integer;\nbegin\n  x := Integer;\nend.", "Se esperaba un valor", 3, 8},
        {"begin\n  1 + 2;\nend.", "Se esperaba una sentencia", 2, 3},
    };
    // Every case runs through the fixture's engine, and SCOPED_TRACE tags each failure with the
    // snippet that caused it.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.code);
        Outcome o = runProgram(engine, QString::fromUtf8(c.code));
        EXPECT_FALSE(o.compiled);
        // Only a substring is matched, so the expected text can leave out the quoted names that
        // follow it.
        EXPECT_TRUE(o.error.message.contains(QString::fromUtf8(c.message)))
            << o.error.message.toStdString();
        EXPECT_EQ(o.error.line, c.line);
        // A column of 0 skips the column check for that case.
        if (c.column) {
            EXPECT_EQ(o.error.column, c.column);
        }
    }
}

TEST_F(ScriptLanguage, RuntimeErrorsCarryTheirLine) {
    const ErrorCase cases[] = {
        {"var i, z: Integer;\nbegin\n  z := 0;\n  i := 10 div z;\nend.", "División por cero", 4, 0},
        {"var a: array[1..3] of Integer;\n    i: Integer;\nbegin\n  i := 4;\n  a[i] := 1;\nend.",
         "Índice fuera de rango (4)", 5, 0},
        {"var s: string;\nbegin\n  s := 'abc';\n  s := s[7];\nend.", "Índice fuera de rango (7)", 4,
         0},
        {"var i: Integer;\nbegin\n  i := StrToInt('12a');\nend.",
         "'12a' no es un número entero válido", 3, 0},
        {"var l: TStringList;\nbegin\n  l.Add('x');\nend.", "nil", 3, 0},
        {"begin\n  raise Exception.Create('boom');\nend.", "boom", 2, 0},
        {"procedure P; begin P; end;\nbegin\n  P;\nend.", "Desbordamiento de la pila", 1, 0},
        {"var l: TStringList;\nbegin\n  l := TStringList.Create;\n  l.Free;\n  l.Add('x');\nend.",
         "no válida", 5, 0},
        {"var l: TStringList;\nbegin\n  l := TStringList(12345);\nend.", "no válida", 3, 0},
        {"var a: array of Integer;\nbegin\n  a[0] := 1;\nend.", "Índice fuera de rango (0)", 3, 0},
        {"var d: TDateTime;\nbegin\n  d := EncodeDate(2023, 2, 29);\nend.", "Fecha no válida", 3,
         0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.code);
        Outcome o = runProgram(engine, QString::fromUtf8(c.code));
        // ASSERT rather than EXPECT: a snippet that does not compile makes the later checks
        // meaningless, so the test stops there.
        ASSERT_TRUE(o.compiled) << o.error.message.toStdString();
        EXPECT_FALSE(o.ran);
        EXPECT_TRUE(o.error.message.contains(QString::fromUtf8(c.message)))
            << o.error.message.toStdString();
        EXPECT_EQ(o.error.line, c.line);
    }
}

TEST_F(ScriptLanguage, ExceptionsByClassAndObjectTypes) {
    // Traces for the is/as program: 'l' because o is a TStringList, no 'x' because it is not an
    // Exception, 'o' because it is a TObject, and '1' after one Add through the cast. Once o is
    // nil, "o is TObject" is false, giving 'n', and "nil as TStringList" gives nil, giving '0'. So
    // the result is lo1n0.
    expectPrograms({
        {"var R: string; begin try raise Exception.Create('boom'); except on E: Exception do R := "
         "E.ClassName + ':' + E.Message; end; end.",
         "Exception:boom"},
        // A run-time error is caught as an Exception with its message.
        {"var R: string; z: Integer; begin try z := 10 div z; except on E: Exception do R := "
         "E.Message; end; end.",
         "División por cero"},
        // Any object may be raised; the first clause whose class fits takes it.
        {"var R: string; begin try raise TStringList.Create; except on E: Exception do R := 'exc'; "
         "on L: TStringList do R := 'list' + IntToStr(L.Count); end; end.",
         "list0"},
        {"var R: string; begin try raise TStringList.Create; except on Exception do R := 'e'; else "
         "R := 'other'; end; end.",
         "other"},
        {"var R: string; begin try try raise TStringList.Create; except on Exception do R := 'no'; "
         "end; "
         "except on L: TStringList do R := 'outer'; end; end.",
         "outer"},
        // raise; passes the same object on; raising another replaces it.
        {"var R: string; begin try try raise Exception.Create('in'); except on E: Exception do "
         "raise; end; "
         "except on X: Exception do R := X.Message + X.ClassName; end; end.",
         "inException"},
        {"var R: string; begin try try raise Exception.Create('a'); except on E: Exception do "
         "raise Exception.Create(E.Message + 'b'); end; "
         "except on E: Exception do R := E.Message; end; end.",
         "ab"},
        // The clause's name hides an outer one only inside the clause.
        {"var R: string; E: Integer; begin E := 5; try raise Exception.Create('m'); except on E: "
         "Exception do R := E.Message; end; "
         "R := R + IntToStr(E); end.",
         "m5"},
        // The exception object is freed once handled.
        {"var R: string; H: Integer; begin try raise Exception.Create('a'); except on E: Exception "
         "do H := Integer(E); end; "
         "try R := Exception(H).Message; except R := 'freed'; end; end.",
         "freed"},
        {"var R: string; o: TObject; v: Variant; begin o := TStringList.Create; if o is "
         "TStringList then R := 'l'; "
         "if o is Exception then R := R + 'x'; if o is TObject then R := R + 'o'; (o as "
         "TStringList).Add('q'); "
         "v := o; R := R + IntToStr((v as TStringList).Count); o := nil; if not (o is TObject) "
         "then R := R + 'n'; "
         "if (o as TStringList) = nil then R := R + '0'; end.",
         "lo1n0"},
    });
    // What no clause takes reaches the host with its message.
    Outcome o = runProgram(
        engine,
        QStringLiteral(
            "begin try raise Exception.Create('sale'); except on L: TStringList do ; end; end."));
    // An exception that no on clause matches leaves the script unfinished, and its message reaches
    // the host exactly as it was raised.
    ASSERT_TRUE(o.compiled) << o.error.message.toStdString();
    EXPECT_FALSE(o.ran);
    EXPECT_EQ(o.error.message, QStringLiteral("sale"));
    // A failed "as" cast is a runtime error, not a compile error, because o is declared TObject
    // and only its runtime class (Exception) fails to fit.
    o = runProgram(engine, QStringLiteral("var o: TObject; l: TStringList; begin o := "
                                          "Exception.Create('x'); l := o as TStringList; end."));
    EXPECT_FALSE(o.ran);
    EXPECT_TRUE(o.error.message.contains(QStringLiteral("Conversión de tipo no válida")))
        << o.error.message.toStdString();
    // Each of these fails to compile: "is" applied to an Integer, an on clause naming an unknown
    // class, and "as" toward a non-class type.
    for (const char* code : {"var i: Integer; b: Boolean; begin b := i is TObject; end.",
                             "begin try except on E: Nada do ; end; end.",
                             "var o: TObject; begin o := o as Integer; end."}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(runProgram(engine, QString::fromLatin1(code)).compiled);
    }
}

TEST_F(ScriptLanguage, NestedRoutinesReachTheLocalsAroundThem) {
    // Outer(1) traced: Add('1') then Add('x') make acc '1x' with k 2. Twice calls Add('t'), making
    // acc '1xt' with k 3, and returns '1xt1xt'. Appending k then gives '1xt1xt3'. In Walk, the
    // deepest call (depth 3) runs Note first, so out collects '<3', then '<2', then '<1'. F(4)
    // makes Sum add 4+3+2+1 to total, giving 10, and n2 returns its own local n of 100, giving
    // 110.
    expectPrograms({
        {"var R: string;\n"
         "function Outer(n: Integer): string;\n"
         "var acc: string; k: Integer;\n"
         "  procedure Add(const s: string); begin acc := acc + s; Inc(k); end;\n"
         "  function Twice: string; begin Add('t'); Result := acc + acc; end;\n"
         "begin\n"
         "  Add(IntToStr(n)); Add('x');\n"
         "  Result := Twice + IntToStr(k);\n"
         "end;\n"
         "begin R := Outer(1) + '|' + Outer(2); end.",
         "1xt1xt3|2xt2xt3"},
        // Recursion of the enclosing routine: each call's nested routines see that call's locals.
        {"var R: string;\n"
         "procedure Walk(depth: Integer; var out: string);\n"
         "var mine: string;\n"
         "  procedure Note; begin mine := mine + IntToStr(depth); out := out + mine; end;\n"
         "begin\n"
         "  mine := '<';\n"
         "  if depth < 3 then Walk(depth + 1, out);\n"
         "  Note;\n"
         "end;\n"
         "begin Walk(1, R); end.",
         "<3<2<1"},
        // Two levels deep, a recursive nested function, and a name that hides an outer one.
        {"var R: Integer;\n"
         "function F(n: Integer): Integer;\n"
         "var total: Integer;\n"
         "  function Sum(k: Integer): Integer;\n"
         "    procedure Bump; begin total := total + k; end;\n"
         "  begin if k > 0 then begin Bump; Result := Sum(k - 1); end else Result := total; end;\n"
         "  function n2: Integer; var n: Integer; begin n := 100; Result := n; end;\n"
         "begin Result := Sum(n) + n2; end;\n"
         "begin R := F(4); end.",
         "110"},
    });
    // Nested routines are not reachable from outside their routine.
    const char* refused[] = {"procedure P; procedure Q; begin end; begin end;\nbegin\n  Q;\nend.",
                             "procedure P; procedure Q; forward; begin end;\nbegin\nend."};
    // Both refused snippets must fail to compile. One calls the nested Q from the main block; the
    // other leaves a forward-declared nested Q with no body.
    for (const char* code : refused) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(runProgram(engine, QString::fromLatin1(code)).compiled);
    }
    // P calling its own nested Q is accepted and runs. The engine then lists only P among its
    // routines, so a host cannot reach Q by name.
    ASSERT_TRUE(
        runProgram(engine, QStringLiteral(
                               "procedure P; procedure Q; begin end; begin Q; end;\nbegin P; end."))
            .ran);
    EXPECT_TRUE(engine.hasRoutine(QStringLiteral("P")));
    EXPECT_FALSE(engine.hasRoutine(QStringLiteral("Q")));
}

TEST_F(ScriptLanguage, NamesIgnoreCase) {
    // Keywords, type names, the routine and the built-in Length are written in mixed case. DBL(4)
    // + length('ab') gives 8 + 2 = 10.
    Outcome o = runProgram(
        engine,
        QStringLiteral(
            "VAR r: INTEGER; Function dbl(X: integer): Integer; BEGIN result := x * 2; END; "
            "begin R := DBL(4) + length('ab'); END."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("10"));
}

TEST_F(ScriptLanguage, RunawayLoopStopsWithBudgetErrorThatScriptsCannotCatch) {
    // The inner while loop sits inside try/except inside an endless repeat. If the budget error
    // could be caught, the except would swallow it and the program would never end. The 5000 ms
    // bound on the host's wall clock checks that it stops promptly.
    engine.setBudget(200);
    QElapsedTimer t;
    t.start();
    Outcome o = runProgram(
        engine,
        QStringLiteral("var i: Integer;\nbegin\n  repeat\n    try\n      while True do Inc(i);\n"
                       "    except\n    end;\n  until False;\nend."));
    EXPECT_FALSE(o.ran);
    EXPECT_TRUE(o.error.message.contains(QStringLiteral("tiempo máximo")))
        << o.error.message.toStdString();
    EXPECT_LT(t.elapsed(), 5000);

    // This second setting with two arguments must also stop a plain loop of 100000 empty steps.
    // The recursive P is declared but never called.
    engine.setBudget(0, 5000);
    o = runProgram(
        engine,
        QStringLiteral(
            "procedure P; begin P; end; var i: Integer; begin for i := 1 to 100000 do ; end."));
    EXPECT_FALSE(o.ran);
    EXPECT_TRUE(o.error.message.contains(QStringLiteral("tiempo máximo")));
}

TEST_F(ScriptLanguage, ScriptsOverTheirMemoryBudgetStopAtTheLineAndTheHostGoesOn) {
    // 8 << 20 is 8,388,608 bytes. The cases below build about 100,000 characters per step for up
    // to 1000 steps, far past that limit.
    engine.setMemoryBudget(8 << 20);
    // The whole message is compared, so the wording of the budget error must stay exactly this.
    const QString overBudget =
        QStringLiteral("Ejecución interrumpida: el script ha superado su memoria máxima");
    const struct {
        const char* name;
        const char* code;
        int line;
    } cases[] = {
        {"lines of a list",
         "var L: TStringList; S: string; i: Integer;\nbegin\n"
         "  S := StringOfChar('x', 100000);\n  L := TStringList.Create;\n"
         "  for i := 1 to 1000 do\n    L.Add(S + IntToStr(i));\nend.",
         6},
        {"items of an array",
         "var A: array of string; S: string; i: Integer;\nbegin\n"
         "  S := StringOfChar('x', 100000);\n  for i := 1 to 1000 do begin\n"
         "    SetLength(A, i);\n    A[i - 1] := S + IntToStr(i);\n  end;\nend.",
         6},
        {"one growing text, past try/except",
         "var S: string; i: Integer;\nbegin\n  try\n    for i := 1 to 1000 do\n"
         "      S := S + StringOfChar('x', 100000);\n  except\n  end;\nend.",
         5},
        {"copies of a shared text",
         "var A: array of Variant; S: string; i: Integer;\nbegin\n"
         "  S := StringOfChar('x', 100000);\n  SetLength(A, 1000);\n"
         "  for i := 0 to 999 do begin\n    A[i] := S;\n"
         "    A[i] := A[i] + 'y';\n  end;\nend.",
         7},
        {"static arrays of the calls of a recursion",
         "function Deep(n: Integer): Integer;\nvar A: array[1..100000] of Integer;\nbegin\n"
         "  A[1] := n;\n  if n = 0 then Result := 0 else Result := Deep(n - 1) + A[1];\n"
         "end;\nvar R: Integer;\nbegin\n  R := Deep(30);\nend.",
         5},
        {"objects never freed",
         "var L: TStringList; i: Integer;\nbegin\n"
         "  for i := 1 to 1000000 do\n    L := TStringList.Create;\nend.",
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case and each follow-up script share the fixture's engine. A stopped script must
        // release what it held, or the follow-up's 200,000-character text would also be refused.
        Outcome o = runProgram(engine, QString::fromUtf8(c.code));
        ASSERT_TRUE(o.compiled) << o.error.message.toStdString();
        EXPECT_FALSE(o.ran);
        EXPECT_EQ(o.error.message, overBudget);
        EXPECT_EQ(o.error.line, c.line);
        // The same engine runs the next script, which keeps within the budget.
        o = runProgram(engine,
                       QStringLiteral("var R: Integer; S: string; begin S := "
                                      "StringOfChar('x', 100000); R := Length(S + S); end."));
        ASSERT_TRUE(o.ran) << o.error.message.toStdString();
        EXPECT_EQ(o.result, QStringLiteral("200000"));
    }

    // What globals keep from one call of a routine to the next counts too.
    engine.setScript(QStringLiteral(
        "var L: TStringList;\nprocedure Grow;\nbegin\n  L.Add(StringOfChar('x', 100000) + '.');\n"
        "end;\nbegin\n  L := TStringList.Create;\nend."));
    ASSERT_TRUE(engine.run()) << engine.error().message.toStdString();
    int calls = 0;
    // Each call adds about 100,001 characters. Capping the loop at 1000 keeps it finite, and the
    // check below expects the budget to stop it well before 100 calls. The error's line is the
    // L.Add line inside Grow.
    while (calls < 1000 && engine.call(QStringLiteral("Grow")))
        ++calls;
    EXPECT_LT(calls, 100);
    EXPECT_EQ(engine.error().message, overBudget);
    EXPECT_EQ(engine.error().line, 4);
}

TEST_F(ScriptLanguage, TheDefaultMemoryBudgetStopsTextsOfSixtyMegabytesPiledUp) {
    // A separate Engine, with no setMemoryBudget call, checks the budget that applies by default.
    // Sixty texts of just over 30,000,000 characters each must be refused at the L.Add line.
    Engine fresh;
    Outcome o = runProgram(fresh, QStringLiteral("var L: TStringList; S: string; i: Integer;\n"
                                                 "begin\n  S := StringOfChar('x', 30000000);\n"
                                                 "  L := TStringList.Create;\n"
                                                 "  for i := 1 to 60 do\n"
                                                 "    L.Add(S + IntToStr(i));\nend."));
    EXPECT_FALSE(o.ran);
    EXPECT_EQ(o.error.message,
              QStringLiteral("Ejecución interrumpida: el script ha superado su memoria máxima"));
    EXPECT_EQ(o.error.line, 6);
}

TEST_F(ScriptLanguage, LimitsStopScriptsThatWouldExhaustMemoryOrStack) {
    // Builds "i" followed by 1200 copies of " + i", giving a sum of 1201 terms. The nested text
    // wraps i in 300 pairs of parentheses. Both must be refused as too complex at compile time.
    QString sum = QStringLiteral("i");
    for (int k = 0; k < 1200; ++k)
        sum += QStringLiteral(" + i");
    const QString nested =
        QString(300, QLatin1Char('(')) + QStringLiteral("i") + QString(300, QLatin1Char(')'));
    const struct {
        QString code;
        const char* message;
        bool compiles;
    } cases[] = {
        {QStringLiteral(
             "var s: string; i: Integer; begin s := 'ab'; for i := 1 to 40 do s := s + s; end."),
         "Cadena demasiado larga", true},
        {QStringLiteral("var a: array of Integer; begin SetLength(a, 5000000); end."),
         "Matriz demasiado grande", true},
        {QStringLiteral("var a: array[1..2000, 1..2000] of Integer; begin end."),
         "Matriz demasiado grande", false},
        {QStringLiteral(
             "type T = array[1..100] of array[1..100] of array[1..1000] of Byte; begin end."),
         "Matriz demasiado grande", false},
        {QStringLiteral("var i, R: Integer; begin R := ") + sum + QStringLiteral("; end."),
         "demasiado compleja", false},
        {QStringLiteral("var i, R: Integer; begin R := ") + nested + QStringLiteral("; end."),
         "demasiado compleja", false},
        {QStringLiteral("function F(n: Integer): Integer; begin Result := F(n + 1) + 1; end; var "
                        "R: Integer; begin R := F(0); end."),
         "Desbordamiento de la pila", true},
    };
    for (const auto& c : cases) {
        // Only the first 80 characters go to the trace, because the generated sum is several
        // thousand characters long.
        SCOPED_TRACE(c.code.left(80).toStdString());
        Outcome o = runProgram(engine, c.code);
        EXPECT_EQ(o.compiled, c.compiles);
        EXPECT_FALSE(o.ran);
        EXPECT_TRUE(o.error.message.contains(QString::fromUtf8(c.message)))
            << o.error.message.toStdString();
    }
}

TEST_F(ScriptLanguage, BooleanCastToAnOrdinalCountsTrueAsOne) {
    // A cast of a Boolean to any ordinal type counts True as 1: Integer(True)*10 + Integer(False)
    // gives 10, and Ord(b) + Ord(Char(b)) gives 1 + 1. The Variant case instead gives -1 for True.
    expectPrograms({
        {"var R: Integer; begin R := Integer(True) * 10 + Integer(False); end.", "10"},
        {"var R: Integer; begin R := Byte(True) + Int64(1 > 0); end.", "2"},
        {"var R: Integer; b: Boolean; begin b := True; R := Int64(b) * 10 + Integer(not b); end.",
         "10"},
        {"var R: Integer; b: Boolean; begin b := True; R := Ord(b) + Ord(Char(b)); end.", "2"},
        // A Variant holding True converts as a variant does.
        {"var R: Integer; v: Variant; begin v := True; R := Integer(v); end.", "-1"},
    });
}

TEST_F(ScriptLanguage, NeverAssignedVariantIsUnassignedNotNull) {
    // A Variant that was never assigned is empty: it is not Null and not equal to Null, and it
    // prints as nothing. In arithmetic it acts as nothing, so v + 1 gives 1 and v + 'a' gives 'a',
    // together '1a'. A Variant that does hold Null still makes v + 1 Null.
    expectPrograms({
        {"var R: Boolean; v: Variant; begin R := VarIsNull(v) or (v = Null); end.", "False"},
        {"var R: string; v: Variant; begin R := '[' + VarToStr(v) + ']'; end.", "[]"},
        {"var R: Boolean; v: Variant; begin R := VarIsEmpty(v) and VarIsEmpty(Unassigned) and "
         "not VarIsEmpty(Null) and not VarIsNull(Unassigned); end.",
         "True"},
        {"var R: Variant; v: Variant; begin R := VarToStr(v + 1) + (v + 'a'); end.", "1a"},
        {"var R: Boolean; v: Variant; begin R := (v = Unassigned) and not Assigned(v); end.",
         "True"},
        // Locals and the result of a function that never sets it start the same way.
        {"function F: Variant; begin end; procedure P(var b: Boolean); var x: Variant; begin b "
         ":= VarIsEmpty(x); end; var R: Boolean; begin P(R); R := R and not VarIsNull(F); end.",
         "True"},
        // Null still spreads through arithmetic.
        {"var R: Boolean; v: Variant; begin v := Null; R := VarIsNull(v + 1) and (v = Null); end.",
         "True"},
    });
}

TEST_F(ScriptLanguage, AppendingToAStringVariableKeepsConcatenationMeaning) {
    // R := R + F reads R before F runs. F sets R to 'changed', yet the result is 'a' + '!'. Add(R)
    // twice gives 'xx', and G's Result, which starts empty, builds '123'.
    expectPrograms({
        {"var R: string; begin R := 'a'; R := R + 'b' + 'c'; R := R + R; end.", "abcabc"},
        {"var R, u: string; begin R := 'a'; u := R; R := R + 'x'; R := u + '|' + R; end.", "a|ax"},
        // A piece that changes the variable: the result starts from the value before.
        {"var R: string; function F: string; begin R := 'changed'; Result := '!'; end; begin R := "
         "'a'; R := R + F; end.",
         "a!"},
        {"procedure Add(var t: string); begin t := t + 'x'; end; function G: string; var i: "
         "Integer; begin for i := 1 to 3 do Result := Result + IntToStr(i); end; var R: string; "
         "begin Add(R); Add(R); R := R + G; end.",
         "xx123"},
    });
}

TEST_F(ScriptLanguage, OneCharacterAppendsTakeLinearTime) {
    // Processor time of this thread, so that a busy machine does not count;
    // the growth from n to 4n appends, not a time, so that a slower build
    // (a sanitizer's) checks the same: about 4 when linear, 16 when each
    // append copies the text.
    auto cpuMs = [] {
        // Reads the processor time used so far by the calling thread, in milliseconds, from the
        // seconds and nanoseconds that clock_gettime fills in.
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
    };
    auto fastest = [&](int n) {
        // The script is set once per n and then run three times. Keeping the fastest round drops
        // noise from a one-time cost or a disturbed run.
        engine.setScript(QStringLiteral("var s: string; i, R: Integer; begin for i := 1 to %1 do "
                                        "s := s + 'x'; R := Length(s); end.")
                             .arg(n));
        double best = 1e300;
        for (int round = 0; round < 3; ++round) {
            const double start = cpuMs();
            EXPECT_TRUE(engine.run()) << engine.error().message.toStdString();
            best = std::min(best, cpuMs() - start);
        }
        // R must equal n, which shows that the loop really appended n characters.
        EXPECT_EQ(engine.variable(QStringLiteral("R")).toInt(), n);
        return best;
    };
    // Four times the appends must take less than 8 times as long. That bound splits the expected
    // ratio of about 4 for linear appends from about 16 for copying ones.
    const double small = fastest(100000), large = fastest(400000);
    EXPECT_LT(large, 8 * small) << small << " ms for 100,000 appends, " << large
                                << " ms for 400,000";
}

// Runs f on a thread of its own with a stack of that many bytes.
void onThreadWithStack(uint stackBytes, const std::function<void()>& f) {
    // The unique_ptr deletes the QThread object when this function returns, after the wait.
    std::unique_ptr<QThread> thread(QThread::create(f));
    // Qt applies the stack size only to a thread that has not started yet, so it must be set
    // before start().
    thread->setStackSize(stackBytes);
    thread->start();
    // Waits at most 60000 ms. ASSERT inside a void helper ends only this function, not the calling
    // test.
    ASSERT_TRUE(thread->wait(60000));
}

TEST_F(ScriptLanguage, RecursionGoesTenThousandLevelsDeep) {
    // The locals make the frames large enough to need more than one stack chunk.
    const QString walk = QStringLiteral(
        "function Walk(n: Integer): Integer; var a, b, c, d, e, f, g, h, i, j: Integer; s: "
        "string; begin if n = 0 then Result := 0 else begin a := n; s := 'x'; Result := Walk(n - "
        "1) + a - n + Length(s); end; end; var R: Integer; begin R := Walk(10000); R := R + "
        "Walk(10000); end.");
    // Declared outside both branches so that the lambda in the sanitizer branch can fill it by
    // reference.
    Outcome o;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's frames are several times larger than the program's:
    // give it the room that the main thread's 8 MB give the program.
    onThreadWithStack(64 * 1024 * 1024, [&] { o = runProgram(engine, walk); });
#else
    o = runProgram(engine, walk); // on the main thread, as the program's scripts run
#endif
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("20000"));
}

TEST_F(ScriptLanguage, RecursionStopsAtTheRealEndOfASmallThreadStack) {
    // Past the native stack of the thread the script runs on, the clear error
    // rather than a crash; the engine stays usable afterwards.
    Outcome o;
    // A thread with a 1 MiB stack, running an F that recurses with no base case, must reach the
    // stack-overflow error before that stack runs out.
    onThreadWithStack(1024 * 1024, [&] {
        o = runProgram(engine, QStringLiteral("function F(n: Integer): Integer; begin Result := "
                                              "F(n + 1) + 1; end; var R: Integer; begin R := F(0); "
                                              "end."));
    });
    EXPECT_FALSE(o.ran);
    EXPECT_TRUE(o.error.message.contains(QStringLiteral("Desbordamiento de la pila")))
        << o.error.message.toStdString();
    // Run on this thread with the same engine, a short script must still give its result after the
    // overflow.
    o = runProgram(engine, QStringLiteral("var R: Integer; begin R := 3; end."));
    EXPECT_EQ(o.result, QStringLiteral("3"));
}

TEST_F(ScriptLanguage, EveryCallStartsFromFreshLocalsAndVarParametersAlias) {
    // Walk(2) recurses to Walk(1) and Walk(0), and then Walk(0) runs again. Those are four calls,
    // each of which must print defaults: '' for s, 7 for k, 0 for f, F for b, 0 for Ord(c), 0 for
    // Ord(d), 0 for the array sum, F for VarIsNull, T for VarIsEmpty, F for 3 in e, T for o = nil,
    // then 0 and 0. That yields four identical "70F000FTFT00;". In Count, acc runs 103, 105, 106,
    // 106 through the one shared total. Then each level's own mine (0, 10, 20, 30) is bumped by
    // Count2, deepest first. In Local, a is fresh at each level, so R collects 0, 1, 2, and g ends
    // as 0, 1, 2.
    expectPrograms({
        // Locals of every type start at their default (or declared) value on
        // each call, however the previous call, deeper or earlier, left them.
        {"var R: string;\n"
         "type TDays = (Mon, Tue);\n"
         "function YN(x: Boolean): string; begin if x then Result := 'T' else Result := 'F'; end;\n"
         "function Walk(n: Integer): string;\n"
         "var s: string; k: Integer = 7; f: Double; b: Boolean; c: Char; d: TDays;\n"
         "    v: Variant; a: array[1..2] of Integer; e: set of Byte; o: TStringList; m: "
         "TDateTime;\n"
         "    dyn: array of Integer;\n"
         "begin\n"
         "  Result := s + IntToStr(k) + FloatToStr(f) + YN(b) + IntToStr(Ord(c)) +\n"
         "    IntToStr(Ord(d)) + IntToStr(a[1] + a[2]) + YN(VarIsNull(v)) +\n"
         "    YN(VarIsEmpty(v)) + YN(3 in e) + YN(o = nil) +\n"
         "    FloatToStr(m) + IntToStr(Length(dyn)) + ';';\n"
         "  s := s + 'x'; k := k + n; f := 1.5; b := True; c := 'A'; d := Tue; v := 'w';\n"
         "  a[1] := 5; a[2] := n; e := e + [3]; o := TStringList.Create; o.Free; m := 2;\n"
         "  SetLength(dyn, 3);\n"
         "  if n > 0 then Result := Result + Walk(n - 1);\n"
         "end;\n"
         "begin R := Walk(2) + Walk(0); end.",
         "70F000FTFT00;70F000FTFT00;70F000FTFT00;70F000FTFT00;"},
        // A function's result starts empty on each call, also when it is a
        // text that the previous call filled.
        {"var R: string;\n"
         "function F(n: Integer): string;\n"
         "begin Result := Result + IntToStr(n); if n > 0 then Result := Result + F(n - 1); end;\n"
         "begin R := F(3) + '|' + F(1); end.",
         "3210|10"},
        // A var parameter passed on through recursion reaches the caller's
        // variable at every depth, beside a value parameter of the same name.
        {"var R: string; total: Integer;\n"
         "procedure Count(var acc: Integer; var log: string; n: Integer);\n"
         "var mine: Integer;\n"
         "begin\n"
         "  mine := n * 10; acc := acc + n; log := log + IntToStr(acc) + ',';\n"
         "  if n > 0 then Count(acc, log, n - 1);\n"
         "  Count2(mine, log);\n"
         "  log := log + IntToStr(mine) + ' ';\n"
         "end;\n"
         "procedure Count2(var x: Integer; var log: string); begin x := x + 1; end;\n"
         "begin total := 100; R := ''; Count(total, R, 3); R := R + IntToStr(total); end.",
         "103,105,106,106,1 11 21 31 106"},
        // Assignments through var parameters of each simple type keep the type's
        // value (a TDateTime stays a date).
        {"type TDays = (Mon, Tue);\n"
         "var R: string; i: Integer; f: Double; d: TDateTime; b: Boolean; c: Char; s: string;\n"
         "    e: TDays; v: Variant;\n"
         "procedure SetAll(var i: Integer; var f: Double; var d: TDateTime; var b: Boolean;\n"
         "  var c: Char; var s: string; var e: TDays);\n"
         "begin i := 7; f := 2.5; d := 2; b := True; c := 'q'; s := s + 'txt'; e := Tue; end;\n"
         "begin\n"
         "  s := '>'; SetAll(i, f, d, b, c, s, e);\n"
         "  v := d;\n"
         "  R := IntToStr(i) + ' ' + VarToStr(f) + ' ' + VarToStr(v) + ' ' + VarToStr(b) + ' ' +\n"
         "    c + ' ' + s + ' ' + IntToStr(Ord(e));\n"
         "end.",
         "7 2,5 01/01/1900 True q >txt 1"},
        // An element of an array and of a local array as var arguments.
        {"var R: string; g: array[0..2] of Integer;\n"
         "procedure Bump(var x: Integer; n: Integer); begin x := x + n; end;\n"
         "procedure Local(n: Integer);\n"
         "var a: array[0..1] of Integer;\n"
         "begin Bump(a[1], n); Bump(g[n], a[1]); if n > 0 then Local(n - 1); R := R + "
         "IntToStr(a[1]); end;\n"
         "begin R := ''; Local(2); R := R + ':' + IntToStr(g[0]) + IntToStr(g[1]) + "
         "IntToStr(g[2]); end.",
         "012:012"},
    });
}

TEST_F(ScriptLanguage, MainBlockRunsAgainFromTheDeclaredValues) {
    // A static array is a value of its own: what one run wrote in it is gone.
    engine.setScript(QStringLiteral(
        "var R: Integer = 5; g: array[0..1] of Integer; begin R := R + 1 + g[0]; g[0] := 9; end."));
    // After two runs R is 6, not 7, and not 5 + 1 + 9 = 15. So R returns to its declared value,
    // and g[0] returns to 0 before the second run.
    ASSERT_TRUE(engine.run());
    ASSERT_TRUE(engine.run());
    EXPECT_EQ(engine.variable(QStringLiteral("R")).toInt(), 6);
}

} // namespace
