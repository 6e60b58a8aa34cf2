/*
 * Shows the message box and text input box of QtDialogs as modal Qt windows. messageBox turns its
 * type into button texts, lets inputQueryButtons ask the user, and passes the chosen index back
 * through MessageBoxResult. inputQuery lays out its own QDialog by hand in dialog units, which
 * MulDiv turns into pixels from the average character size of the window's font. Button captions
 * go through Qt's translator, so the window shows whatever standard texts the process has
 * installed.
 */
#include "session/myMessageBoxes.h"

#include "platform/GuiThread.h"
#include "session/uSkinWidgets.h"
#include "session/vQEVTIXInputQueryRadioGroup.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <cstdlib>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero: how
// dialog units become pixels.
int MulDiv(int a, int b, int c) {
    // A zero divisor gives -1 instead of dividing.
    if (c == 0)
        return -1;
    // The product is taken in 64 bits so a large a*b cannot overflow int. Adding half the divisor
    // to the absolute value before dividing rounds halves up, and the sign is put back afterwards:
    // MulDiv(5, 3, 2) is 15/2 = 7.5, giving 8, and MulDiv(-5, 3, 2) gives -8.
    long long product = static_cast<long long>(a) * b;
    long long divisor = c;
    const bool negative = (product < 0) != (divisor < 0);
    product = std::llabs(product);
    divisor = std::llabs(divisor);
    const long long rounded = (product + divisor / 2) / divisor;
    return static_cast<int>(negative ? -rounded : rounded);
}

// Qt's own texts of the standard buttons, so the process-wide Spanish texts
// apply where they are installed and the plain ones elsewhere (the library).
QString StandardButtonText(const char* source) {
    return QCoreApplication::translate("QPlatformTheme", source);
}

} // namespace

QString WithLineBreaks(const QString& text) {
    QString lines = text;
    // The pairs must go first; replacing the lone CR first would turn each "\r\n" into two breaks.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

QSize GetAverageCharSize(const QFont& font) {
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(letters) / 52, metrics.height()};
}

bool QtDialogs::canShow() const {
    return qev::CanShowWidgetsHere();
}

void UseQtDialogs() {
    static QtDialogs windows;
    SetDefaultDialogs(&windows);
}

int QtDialogs::messageBox(const QString& text, const QString& caption, int type) {
    const QStringList buttons = MessageBoxButtons(type);
    // When the type yields no buttons, or the box is closed without a choice, the result comes
    // from MessageBoxResult with no index.
    if (buttons.isEmpty())
        return MessageBoxResult(type, std::nullopt);
    // The index starts at the first button, and inputQueryButtons overwrites it with the one
    // chosen.
    int index = 0;
    if (!inputQueryButtons(caption, text, buttons, index))
        return MessageBoxResult(type, std::nullopt);
    return MessageBoxResult(type, index);
}

bool QtDialogs::inputQuery(const QString& caption, const QString& prompt, QString& value,
                           int maxLength) {
    QDialog window;
    window.setObjectName(QStringLiteral("MyInputQuery"));
    window.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window.setWindowTitle(caption);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, GetSkinFormColor());
    window.setPalette(pal);
    window.setAutoFillBackground(true);

    // The layout of a standard input box, in dialog units of the window's font.
    const QSize unit = GetAverageCharSize(window.font());
    const int cx = unit.width();
    const int cy = unit.height();
    // Horizontal units are quarters of cx and vertical ones eighths of cy. With an average
    // character 7 pixels wide, the window is 180*7/4 = 315 pixels wide, the text starts 14 pixels
    // in, and the prompt and edit span 287 pixels.
    const int clientWidth = MulDiv(180, cx, 4);
    const int left = MulDiv(8, cx, 4);
    const int textWidth = MulDiv(164, cx, 4);

    auto* label = new QLabel(WithLineBreaks(prompt), &window);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    const int naturalWidth = QFontMetrics(label->font()).size(0, label->text()).width();
    // The width is at least 1 pixel so heightForWidth gets a usable width, and at most textWidth
    // so a long prompt wraps within the edit's width.
    const int labelWidth = std::min(std::max(naturalWidth, 1), textWidth);
    label->setGeometry(left, MulDiv(8, cy, 8), labelWidth, label->heightForWidth(labelWidth));

    auto* edit = new QLineEdit(&window);
    edit->setMaxLength(maxLength);
    edit->setText(value);
    edit->selectAll();
    // geometry().bottom() is the last row inside the widget, so +1 gives the row below it; the
    // edit then sits 5 pixels lower.
    edit->setGeometry(left, label->geometry().bottom() + 1 + 5, textWidth,
                      edit->sizeHint().height());

    const int buttonTop = edit->geometry().bottom() + 1 + 15;
    const int buttonWidth = MulDiv(50, cx, 4);
    const int buttonHeight = MulDiv(14, cy, 8);
    auto* ok = new QPushButton(StandardButtonText("OK"), &window);
    ok->setObjectName(QStringLiteral("okButton"));
    // Buttons at 38 and 92 units, each 50 wide, leave 4 units between them inside the 180-unit
    // window.
    ok->setGeometry(MulDiv(38, cx, 4), buttonTop, buttonWidth, buttonHeight);
    ok->setDefault(true);
    auto* cancel = new QPushButton(StandardButtonText("Cancel"), &window);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setGeometry(MulDiv(92, cx, 4), buttonTop, buttonWidth, buttonHeight);
    QObject::connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &window, &QDialog::reject);

    // The height ends 13 pixels below the Cancel button, and the size is fixed so the laid-out
    // positions stay valid.
    window.setFixedSize(clientWidth, cancel->geometry().bottom() + 1 + 13);
    edit->setFocus();
    // value is written only when OK closes the window; a rejected or closed window leaves the
    // caller's value as it was passed.
    if (window.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}
