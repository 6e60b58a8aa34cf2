// A Qt style plugin that plays the user on the program's dialogs when a test
// loads it into the program (QT_PLUGIN_PATH naming the folder above styles/,
// QT_STYLE_OVERRIDE=QevTestDialogDriver). It draws as Fusion; when a dialog
// shows that holds the named button, it fills the named text fields and
// clicks the button, as a user would type and click:
//
//   QEVTEST_DIALOG_FILL   field=text pairs separated by "|" (line and text edits)
//   QEVTEST_DIALOG_CLICK  the object name of the button to click
//
// It touches nothing but the widgets it is told about, so the program under
// test runs as it does for a user.

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStylePlugin>
#include <QTimer>

namespace {

// A user's pace: the dialog has painted before it is filled in.
constexpr int kUserDelayMs = 200;

void Play(QDialog* dialog) {
    const QString buttonName = qEnvironmentVariable("QEVTEST_DIALOG_CLICK");
    auto* button = dialog->findChild<QAbstractButton*>(buttonName);
    if (buttonName.isEmpty() || !button || !button->isVisible())
        return;
    const QStringList fills =
        qEnvironmentVariable("QEVTEST_DIALOG_FILL").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString& fill : fills) {
        const QString field = fill.section(QLatin1Char('='), 0, 0);
        const QString text = fill.section(QLatin1Char('='), 1);
        if (auto* line = dialog->findChild<QLineEdit*>(field))
            line->setText(text);
        else if (auto* edit = dialog->findChild<QPlainTextEdit*>(field))
            edit->setPlainText(text);
    }
    button->click();
}

class DialogDriverStyle : public QProxyStyle {
public:
    DialogDriverStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            QTimer::singleShot(kUserDelayMs, dialog, [d = QPointer<QDialog>(dialog)] {
                if (d && d->isVisible())
                    Play(d);
            });
    }
    using QProxyStyle::polish;
};

} // namespace

class DialogDriverStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "DialogDriverStyle.json")
public:
    QStyle* create(const QString& key) override {
        if (key.compare(QLatin1String("QevTestDialogDriver"), Qt::CaseInsensitive) == 0)
            return new DialogDriverStyle;
        return nullptr;
    }
};

#include "DialogDriverStyle.moc"
