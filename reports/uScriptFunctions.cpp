/*
 * Supplies the program's own script functions, the Screen object and the web-service date class to
 * every script engine, and routes the engine's message boxes to the program's.
 * InstallScriptFunctions registers RegisterScriptFunctions as a global library once, after the
 * common library, so that each engine created later runs it. The registered lambdas read their
 * arguments through text and number, which tolerate missing arguments. They then call the free
 * functions here: shell opening through a replaceable ShellOpener, settings reads, atom-backed
 * message names, and WM_COPYDATA carried in a named shared block. Screen keeps one process-wide
 * cursor state, and BDE calls create the BDE runtime on first use.
 */
#include "reports/uScriptFunctions.h"

#include "platform/GlobalAtoms.h"
#include "platform/SettingsStore.h"
#include "platform/SharedBlock.h"
#include "platform/Windows1252.h"
#include "platform/script/uCxToFrxRTTI.h"
#include "reports/BDEConfig.h"
#include "session/IDialogs.h"
#include "session/uFindWindow.h"
#include "session/uMessaging.h"
#include "webservice/SoapTypes.h"
#include "webservice/uScriptModel.h"
#include "webservice/uTimeZoneRule.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QtEndian>

namespace qev::reports {

namespace {

using script::ScriptClass;
using script::Value;
using script::ValueList;
using WebServiceGPS::TXSDateTime;

// Opens with the desktop: a program is started with its parameters, anything
// else goes to the program the desktop associates with it.
class DesktopOpener : public ShellOpener {
public:
    // Uses the desktop to open the file or to start it as a program, and gives false when no
    // opening was made.
    bool open(const QString& file, const QString& params) override {
        const QFileInfo info(file);
        // A file that can be run is started on its own, with params split into arguments the way a
        // command line is.
        if (info.isFile() && info.isExecutable())
            return QProcess::startDetached(info.absoluteFilePath(), QProcess::splitCommand(params));
        // A path that names no existing file and is not a URL is refused at once, so
        // ShellExecuteFile can show its message.
        if (!info.exists() && !file.contains(QStringLiteral("://")))
            return false;
        return QDesktopServices::openUrl(
            QUrl::fromUserInput(file, QDir::currentPath(), QUrl::AssumeLocalFile));
    }
};

// Holds the opener set by SetShellOpener; it stays null while the desktop's is in use.
ShellOpener*& currentOpener() {
    static ShellOpener* opener = nullptr;
    return opener;
}

// Gives the opener that was set, or the built-in desktop opener when none is set.
ShellOpener& opener() {
    static DesktopOpener desktop;
    return currentOpener() ? *currentOpener() : desktop;
}

// Converts the text to Windows-1252 one code point at a time; a character that code page cannot
// hold becomes '?', so "a→b" gives "a?b".
QByteArray toWindowsText(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        out.append(char(UnicodeToWindows1252(c).value_or('?')));
    return out;
}

// Delphi's cursor numbers and the shapes they stand for.
Qt::CursorShape cursorShape(int cursor) {
    switch (cursor) {
    case -11: // crHourGlass
    case -17: // crSQLWait
        return Qt::WaitCursor;
    case -19: // crAppStart
        return Qt::BusyCursor;
    case -21: // crHandPoint
        return Qt::PointingHandCursor;
    case -4: // crIBeam
        return Qt::IBeamCursor;
    case -3: // crCross
        return Qt::CrossCursor;
    case -18: // crNo
        return Qt::ForbiddenCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// Screen.Cursor: 0 (crDefault) lets each window show its own cursor.
struct ScreenState {
    // Holds the value the script last wrote, even when no override could be applied, so that
    // reading Cursor gives it back.
    int cursor = 0;
    bool overridden = false;
    void setCursor(int value) {
        cursor = value;
        // Without a GUI application (as in a console test) only the number is kept.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        // At most one override is pushed by this state: the earlier one is popped before a new one
        // is pushed, so that repeated writes do not stack overrides.
        if (overridden) {
            QGuiApplication::restoreOverrideCursor();
            overridden = false;
        }
        // A value of 0 leaves no override. Any other value overrides, even one that cursorShape
        // maps to the arrow.
        if (value != 0) {
            QGuiApplication::setOverrideCursor(QCursor(cursorShape(value)));
            overridden = true;
        }
    }
};

// The single screen state that the script object "Screen" wraps.
ScreenState& screen() {
    static ScreenState state;
    return state;
}

script::DescriptionPtr screenClass() {
    // Built once, on first use; both accessors cast the object pointer to ScreenState, so the
    // class may only describe screen().
    static const script::DescriptionPtr d = [] {
        auto c =
            std::make_shared<ScriptClass>(QStringLiteral("TScreen"), QStringLiteral("TComponent"));
        c->property(
            QStringLiteral("Cursor"), QStringLiteral("integer"),
            [](void* o, const ValueList&) { return Value(static_cast<ScreenState*>(o)->cursor); },
            [](void* o, const ValueList&, const Value& v) {
                static_cast<ScreenState*>(o)->setCursor(int(v.toInt()));
            });
        return c;
    }();
    return d;
}

// Describes TXSDateTime for scripts. AsUTCDatetime reads and writes the stored value as a day
// count. AsDatetime converts it to local time on read and back to UTC on write, so the stored
// value is always UTC.
script::DescriptionPtr xsDateTimeClass() {
    static const script::DescriptionPtr d = [] {
        auto c = std::make_shared<ScriptClass>(QStringLiteral("TXSDateTime"),
                                               QStringLiteral("TfrxDialogControl"));
        const auto dt = [](void* o) { return static_cast<TXSDateTime*>(o); };
        c->property(
             QStringLiteral("AsUTCDatetime"), QStringLiteral("TDateTime"),
             [dt](void* o, const ValueList&) { return Value::date(dt(o)->toDayCount()); },
             [dt](void* o, const ValueList&, const Value& v) {
                 *dt(o) = TXSDateTime::fromDayCount(v.toFloat());
             })
            .property(
                QStringLiteral("AsDatetime"), QStringLiteral("TDateTime"),
                [dt](void* o, const ValueList&) {
                    return Value::date(UTCToLocalDateTime(dt(o)->toDayCount()));
                },
                [dt](void* o, const ValueList&, const Value& v) {
                    *dt(o) = TXSDateTime::fromDayCount(LocalDateTimeToUTC(v.toFloat()));
                })
            .method(
                QStringLiteral("function NativeToXS: String"),
                [dt](void* o, ValueList&) { return Value(QString::fromStdString(dt(o)->toXml())); })
            .constructor(QStringLiteral("constructor Create"), [](const ValueList&) {
                // Each script Create makes a new default TXSDateTime, held through a type-erased
                // shared pointer.
                return std::static_pointer_cast<void>(std::make_shared<TXSDateTime>());
            });
        return c;
    }();
    return d;
}

// Gives the i-th argument as text, or an empty text when it is missing; by-reference arguments are
// dereferenced.
QString text(const ValueList& args, size_t i) {
    return i < args.size() ? args[i].deref().toString() : QString();
}
// Gives the i-th argument as an integer, or 0 when it is missing.
qint64 number(const ValueList& args, size_t i) {
    return i < args.size() ? args[i].deref().toInt() : 0;
}

// Creates the BDE runtime on the first call that needs it; later calls reuse the current one.
BdeRuntime& bde() {
    if (!CurrentBdeRuntime())
        CreateBdeRuntime();
    return *CurrentBdeRuntime();
}

// A BDE failure reaches the script as its error.
template <class F>
Value bdeCall(F&& f) {
    try {
        return Value(f());
    } catch (const BdeError& e) {
        throw script::ScriptError(e.text());
    }
}

} // namespace

// Gives back the opener that was in place, so that a test can put it back when it is done.
ShellOpener* SetShellOpener(ShellOpener* opener) {
    ShellOpener* previous = currentOpener();
    currentOpener() = opener;
    return previous;
}

// The message is shown only when the opener reports failure.
void ShellExecuteFile(const QString& file, const QString& params) {
    if (opener().open(file, params))
        return;
    MyMessageBox(QStringLiteral("No se ha podido abrir el fichero \"") + file +
                     QStringLiteral("\": no hay ningún programa asociado a este tipo de fichero."),
                 QStringLiteral("Error"), MB_OK);
}

// Only a text value is returned; a missing value, or one of another type such as a number, gives
// defaultValue.
QString ReadStringFromSettings(const QString& key, const QString& name,
                               const QString& defaultValue) {
    const auto value = SettingsStore::currentUser().value(key, name);
    if (value && std::holds_alternative<QString>(*value))
        return std::get<QString>(*value);
    return defaultValue;
}

// Looking the name up first makes a second registration of the same name give back the first one's
// number.
MessageId RegisterWindowMessageName(const QString& name) {
    // Registered messages share the atoms' numbers and their table, as on Windows.
    if (const Atom atom = GlobalFindAtom(name))
        return atom;
    return GlobalAddAtom(name);
}

namespace {
const QString kCopyDataPrefix = QStringLiteral("QEVTRAK_COPYDATA_");
}

// Builds the payload as 4 bytes of id in little-endian order, followed by the data.
bool SendCopyData(WindowHandle window, qint32 id, const QByteArray& data) {
    QByteArray payload(4, '\0');
    qToLittleEndian<qint32>(id, payload.data());
    payload += data;
    // A number of this process and call, so that parallel sends never meet.
    static quint32 counter = 0;
    // Puts the low 15 bits of the process id above a 16-bit call counter. For example, pid 0x12345
    // on the first call gives 0x23450001. The counter wraps after 65536 sends.
    const qint64 number =
        (qint64(QCoreApplication::applicationPid() & 0x7FFF) << 16) | (++counter & 0xFFFF);
    // The block is named by the prefix plus the decimal number. That same number travels as
    // lParam, so ReadCopyData can find the block.
    auto block = SharedBlock::create(kCopyDataPrefix + QString::number(number), payload);
    // When no block could be made, nothing is sent.
    if (!block)
        return false;
    // The block is still in scope while SendMessage runs, so it exists while the receiver handles
    // the message.
    return SendMessage(window, WM_COPYDATA, 0, number);
}

std::optional<CopyData> ReadCopyData(LParam lParam) {
    // Looks the block up by the decimal text of lParam, which is the name SendCopyData gave it.
    const auto payload = SharedBlock::readText(kCopyDataPrefix + QString::number(lParam));
    // A block shorter than the 4-byte id is treated as unreadable.
    if (!payload || payload->size() < 4)
        return std::nullopt;
    // The first 4 bytes give the id; the remaining bytes are the data.
    return CopyData{qFromLittleEndian<qint32>(payload->constData()), payload->mid(4)};
}

// Each addFunction call takes the script declaration, a category, a description and the lambda
// that answers it. The lambdas read their arguments with text and number.
void RegisterScriptFunctions(script::Engine& engine) {
    engine.addFunction(QStringLiteral("procedure ShellExecute(aFilename, params: string)"),
                       QStringLiteral("Ejecutar fichero"), QStringLiteral("Ejecutar fichero"),
                       [](ValueList& a) {
                           ShellExecuteFile(text(a, 0), text(a, 1));
                           return Value();
                       });
    engine.addFunction(QStringLiteral("function UTCToLocalDateTime(aUTC : TDateTime) : TDateTime"),
                       QStringLiteral("Conversión de fechas"),
                       QStringLiteral("Convierte la fecha UTC a la zona actual"), [](ValueList& a) {
                           // Takes the first argument as a day count in UTC and returns the local
                           // day count as a date.
                           return Value::date(UTCToLocalDateTime(a.at(0).deref().toFloat()));
                       });
    engine.addFunction(
        QStringLiteral("function LocalDateTimeToUTC(aLocal : TDateTime) : TDateTime"),
        QStringLiteral("Conversión de fechas"),
        QStringLiteral("Convierte la fecha de la zona actual a formato UTC"),
        [](ValueList& a) { return Value::date(LocalDateTimeToUTC(a.at(0).deref().toFloat())); });
    engine.addFunction(
        QStringLiteral(
            "function ReadStringFromRegistry(aKey, aValue, defaultValue: String): string"),
        QStringLiteral("Funciones especiales"),
        QStringLiteral("Devuelve el valor de registro solicitado"), [](ValueList& a) {
            return Value(ReadStringFromSettings(text(a, 0), text(a, 1), text(a, 2)));
        });
    engine.addFunction(
        QStringLiteral("procedure PostMessage(hWnd, msg: Cardinal; wParam, lParam: integer)"),
        QStringLiteral("Funciones de mensajería"), QStringLiteral("Enviar un mensaje"),
        [](ValueList& a) {
            // All four arguments are read as integers and converted to the message types; missing
            // ones are 0.
            qev::PostMessage(WindowHandle(number(a, 0)), MessageId(number(a, 1)),
                             WParam(number(a, 2)), LParam(number(a, 3)));
            return Value();
        });
    engine.addFunction(
        QStringLiteral("function RegisterWindowMessage(messageName: string): Cardinal"),
        QStringLiteral("Funciones de mensajería"), QStringLiteral("Registrar un mensaje"),
        [](ValueList& a) { return Value(qint64(RegisterWindowMessageName(text(a, 0)))); });
    engine.addFunction(
        QStringLiteral("procedure SendTextToWindow(hWnd: Cardinal; id: integer; aText: string)"),
        QStringLiteral("Funciones de mensajería"), QStringLiteral("Enviar un texto a una ventana"),
        [](ValueList& a) {
            // The text goes as Windows-1252 bytes with a terminating zero byte added, so the
            // receiver can read it as a zero-terminated string.
            SendCopyData(WindowHandle(number(a, 0)), qint32(number(a, 1)),
                         toWindowsText(text(a, 2)) + '\0');
            return Value();
        });
    engine.addFunction(
        QStringLiteral("function FindWindowByClassName(WindowClass: string): Cardinal"),
        QStringLiteral("Funciones de mensajería"),
        QStringLiteral("Buscar ventana por su nombre de clase"),
        [](ValueList& a) { return Value(qint64(FindWindowByClassName(text(a, 0)))); });
    engine.addFunction(QStringLiteral("function GetAliasNames: string"),
                       QStringLiteral("Funciones de BDE"),
                       QStringLiteral("Lista de todos los alias"),
                       [](ValueList&) { return bdeCall([] { return bde().GetAliasNames(); }); });
    engine.addFunction(QStringLiteral("function QevTrans_BDEInit: string"),
                       QStringLiteral("Funciones de BDE"), QStringLiteral("Inicializa el BDE"),
                       [](ValueList&) { return bdeCall([] { return bde().QevTrans_BDEInit(); }); });

    // The class is added before the object that uses it; the object wraps the process-wide screen
    // state.
    engine.addClass(screenClass());
    engine.addObject(QStringLiteral("Screen"), engine.objectValue(&screen(), screenClass()));
    RegisterWebServiceModel(engine);
    engine.addClass(xsDateTimeClass());
    // Every engine set up here shows ShowMessage and MessageDlg through the single
    // ScriptMessageBoxes.
    engine.setDialogs(&ScriptMessageBoxes::instance());
}

void InstallScriptFunctions() {
    // Repeated calls do nothing, so the library is added to the engines only once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The common library is installed before the program's functions are added.
    script::installCommonScriptLibrary();
    script::Engine::addGlobalLibrary(RegisterScriptFunctions);
}

// ---------------------------------------------------------------------------

void ScriptMessageBoxes::showMessage(const QString& text) {
    // Shows the text with an OK button.
    MyMessageBox(text, QStringLiteral("Qevtrak"), MB_OK);
}

// Maps MessageDlg's type to a caption and its button bits to one of three box kinds, then returns
// the box's answer.
int ScriptMessageBoxes::messageDlg(const QString& text, int type, unsigned buttons) {
    // mbYes 0, mbNo 1, mbCancel 3: the boxes the program has.
    const bool yes = buttons & (1u << 0), no = buttons & (1u << 1), cancel = buttons & (1u << 3);
    // With yes or no requested, the box is yes/no, or yes/no/cancel when cancel is also requested.
    // Any other combination gets an OK box. For example, buttons 3 gives MB_YESNO, 11 gives
    // MB_YESNOCANCEL, and 4 gives MB_OK.
    const int boxType = (yes || no) ? (cancel ? MB_YESNOCANCEL : MB_YESNO) : MB_OK;
    static const char* const captions[] = {"Aviso", "Error", "Información", "Confirmación",
                                           "Qevtrak"};
    // A type from 0 to 4 picks its caption; any other type uses the last one.
    const QString caption =
        QString::fromUtf8(type >= 0 && type <= 4 ? captions[type] : captions[4]);
    // The boxes answer with the Windows numbers, the same as the modal results.
    const int result = MyMessageBox(text, caption, boxType);
    if (boxType == MB_OK)
        return (buttons & (1u << 3)) && !(buttons & (1u << 2)) ? 2 : 1;
    return result;
}

// The single instance, created on first use.
ScriptMessageBoxes& ScriptMessageBoxes::instance() {
    static ScriptMessageBoxes boxes;
    return boxes;
}

} // namespace qev::reports
