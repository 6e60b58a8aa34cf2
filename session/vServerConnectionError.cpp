/*
 * Builds the dialog shown when the server cannot be reached, with every widget at a fixed pixel
 * position, and connects each way of leaving it to done() with one choice. A separate help window
 * explains where the installation identifier is found, and it sizes itself from its example
 * picture and its wrapped text. ServerConnectionErrorDialog::ask fills the address list and the
 * identifier list, runs the dialog modally, and then reads both boxes back. Because the texts are
 * read after exec returns, they are available whatever the choice was. Both windows paint their
 * background with the skin's form colour.
 */
#include "session/vServerConnectionError.h"

#include "session/myMessageBoxes.h"
#include "session/uCommonFunctions.h"
#include "session/uResourceStrings.h"
#include "session/uSkinWidgets.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

namespace {

// Sets the palette's Window role to the skin colour and turns on auto fill, so the widget paints
// that colour behind its children.
void PaintWithFormColor(QWidget& window) {
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, GetSkinFormColor());
    window.setPalette(pal);
    window.setAutoFillBackground(true);
}

// Each label is placed by absolute geometry with top-left alignment, so wrapped text grows
// downward inside its rectangle.
QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& place, bool wrap = false) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* AddButton(QWidget* parent, const QString& name, const QString& text,
                       const QRect& place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    // Enter belongs to the boxes, which choose their own button.
    button->setAutoDefault(false);
    return button;
}

// The box is editable so the user can type an address that is not listed. NoInsert keeps typed
// text out of the items while currentText still returns it.
QComboBox* AddList(QWidget* parent, const QString& name, const QRect& place) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setGeometry(place);
    return box;
}

} // namespace

TfServerConnectionError::TfServerConnectionError(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fServerConnectionError"));
    setWindowTitle(rsConnectionErrorCaption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The size matches the child geometry: the cancel button spans y 340 to 366, which leaves 10
    // pixels below it.
    setFixedSize(441, 376);
    PaintWithFormColor(*this);

    auto* picture = new QLabel(this);
    picture->setGeometry(12, 12, 64, 64);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64));

    QLabel* title = AddLabel(this, rsCannotConnect, {88, 12, 341, 20});
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    AddLabel(this, rsPossibleCauses, {88, 36, 341, 20});
    AddLabel(this,
             QStringLiteral("- Existe un problema en la red que impide la conexión.\n\n"
                            "- El servidor de Qevtrak no está disponible en este momento.\n\n"
                            "- La dirección del servidor de Qevtrak no es correcta o ha cambiado. "
                            "La lista muestra las últimas direcciones conocidas.\n\n"
                            "- El identificador del servidor está vacío o proporciona direcciones "
                            "que no son accesibles."),
             {88, 58, 341, 160}, true);

    AddLabel(this, rsConnectToAddress, {12, 226, 417, 18});
    cbServersList = AddList(this, QStringLiteral("cbServersList"), {12, 246, 322, 24});
    btnConnectIP = AddButton(this, QStringLiteral("btnConnectIP"), rsContinue, {344, 246, 85, 24});

    AddLabel(this, rsConnectWithInstallationId, {12, 280, 417, 18});
    cbDNS = AddList(this, QStringLiteral("cbDNS"), {12, 300, 292, 24});
    btnHelp = AddButton(this, QStringLiteral("btnHelp"), QStringLiteral("?"), {310, 300, 24, 24});
    btnHelp->setToolTip(rsWhereIsInstallationId);
    btnConnectDNS =
        AddButton(this, QStringLiteral("btnConnectDNS"), rsContinue, {344, 300, 85, 24});

    btnCancel = AddButton(this, QStringLiteral("btnCancel"), rsCancelAccel, {344, 340, 85, 26});

    // choose(r) builds a slot that ends exec with r. Each button and the Enter key in its box's
    // line edit map to the same choice.
    const auto choose = [this](int result) { return [this, result] { done(result); }; };
    connect(btnConnectIP, &QPushButton::clicked, this,
            choose(ConnectionErrorChoice::ConnectToAddress));
    connect(cbServersList->lineEdit(), &QLineEdit::returnPressed, this,
            choose(ConnectionErrorChoice::ConnectToAddress));
    connect(btnConnectDNS, &QPushButton::clicked, this,
            choose(ConnectionErrorChoice::UseInstallationId));
    connect(cbDNS->lineEdit(), &QLineEdit::returnPressed, this,
            choose(ConnectionErrorChoice::UseInstallationId));
    connect(btnCancel, &QPushButton::clicked, this, choose(ConnectionErrorChoice::Cancel));
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowInstallationIdHelp(this); });
}

QString TfServerConnectionError::GetServerAddress() const {
    return cbServersList->currentText();
}

QString TfServerConnectionError::GetInstallationId() const {
    return cbDNS->currentText();
}

void TfServerConnectionError::AddServerAddress(const QString& address) {
    // MatchFixedString with MatchCaseSensitive is an exact comparison, so "Host" and "host" are
    // both kept. Each added address becomes current, so after several calls the last new one is
    // selected.
    if (address.isEmpty() ||
        cbServersList->findText(address, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
        return;
    cbServersList->addItem(address);
    cbServersList->setCurrentIndex(cbServersList->count() - 1);
}

void TfServerConnectionError::AddInstallationId(const QString& installationId) {
    if (installationId.isEmpty())
        return;
    cbDNS->addItem(installationId);
    // Index -1 and an empty edit text leave the identifier offered only in the drop-down.
    // GetInstallationId therefore returns empty unless the user picks or types one.
    cbDNS->setCurrentIndex(-1);
    cbDNS->setEditText(QString());
}

// Escape and the title bar's close button both end exec with the same choice as btnCancel.
void TfServerConnectionError::reject() {
    done(ConnectionErrorChoice::Cancel);
}

void ShowInstallationIdHelp(QWidget* owner) {
    QDialog window(owner);
    window.setObjectName(QStringLiteral("InstallationIdHelp"));
    window.setWindowTitle(rsWhereIsInstallationId);
    window.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    PaintWithFormColor(window);

    // Without the example picture the window keeps room for the text.
    const QPixmap example(GetIconsFolder() + QStringLiteral("servidor_1.jpg"));
    // If the picture does not load, a 420x240 area is kept, which gives a width of 460 and a text
    // width of 420.
    const QSize pictureSize = example.isNull() ? QSize(420, 240) : example.size();
    const int width = pictureSize.width() + 40;

    // The three lines wrap within the window's margins of 20; the picture
    // goes below them, 70 from the top or lower when the text needs it.
    QLabel* text = AddLabel(&window,
                            QString(rsInstallationIdHelp1) + QStringLiteral("\n\"") +
                                rsInstallationIdHelpLink + QStringLiteral("\" ") +
                                rsInstallationIdHelp2 + QLatin1Char('\n') + rsInstallationIdHelp3,
                            {20, 10, width - 40, 60}, true);
    text->setObjectName(QStringLiteral("laHelpText"));
    text->setAttribute(Qt::WA_TranslucentBackground);
    // heightForWidth gives the height of the wrapped text at the label's width. The floor of 60
    // keeps at least the initial rectangle.
    const int textHeight = std::max(60, text->heightForWidth(width - 40));
    text->resize(width - 40, textHeight);
    // For example, a text height of 80 gives a picture top of max(70, 100) = 100. With a 240-high
    // picture, the height is 100 + 240 + 70 = 410, and the close button sits at x 180, y 375.
    const int pictureTop = std::max(70, 10 + textHeight + 10);
    const int height = pictureTop + pictureSize.height() + 70;
    window.setFixedSize(width, height);

    auto* picture = new QLabel(&window);
    picture->setObjectName(QStringLiteral("imgExample"));
    picture->setGeometry(20, pictureTop, pictureSize.width(), pictureSize.height());
    if (!example.isNull())
        picture->setPixmap(example);

    QPushButton* close = AddButton(&window, QStringLiteral("btnClose"), rsClose,
                                   {(width - 100) / 2, height - 10 - 25, 100, 25});
    QObject::connect(close, &QPushButton::clicked, &window, &QDialog::accept);
    // The window runs modally on the stack, and it and its children are destroyed when the
    // function returns.
    window.exec();
}

ConnectionErrorChoice ServerConnectionErrorDialog::ask(const QStringList& addresses,
                                                       const QString& installationId) {
    // The dialog lives only for this call. result holds the value passed to done(), and both texts
    // are read even when the choice is Cancel.
    TfServerConnectionError dialog(owner_);
    for (const QString& address : addresses)
        dialog.AddServerAddress(address);
    dialog.AddInstallationId(installationId);
    ConnectionErrorChoice choice;
    choice.result = dialog.exec();
    choice.serverAddress = dialog.GetServerAddress();
    choice.installationId = dialog.GetInstallationId();
    return choice;
}
