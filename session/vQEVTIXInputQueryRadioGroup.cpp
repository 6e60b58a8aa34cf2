/*
 * Shows a modal choice window with a message and either a column of radio options with
 * Aceptar/Cancelar or a row of buttons made at run time, one per item, and reports which one was
 * chosen. RunChoiceWindow sets the title, lets a fill callback choose the mode, and then sets the
 * message. showOptions, showButtons and setMessage each resize the window through fitHeight, so
 * its height follows the wrapped message and the options. chosenIndex reads the radio group when
 * options are shown and the clicked button's index otherwise. The free functions go through
 * whatever CurrentDialogs() returns; the QtDialogs methods are the ones that open this window.
 */
#include "session/vQEVTIXInputQueryRadioGroup.h"

#include "session/myMessageBoxes.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// The starting client size. The two minimum heights are the floors that fitHeight applies in
// button mode and option mode, and the button panel's fixed height is counted in every fit.
constexpr int kClientWidth = 463;
constexpr int kClientHeight = 73;
constexpr int kMinimumWidth = 450;
constexpr int kButtonsMinimumHeight = 100;
constexpr int kOptionsMinimumHeight = 130;
constexpr int kButtonPanelHeight = 37;
constexpr int kOptionHeight = 22;
constexpr int kIconWidth = 42;
constexpr int kIconHeight = 28;
constexpr int kButtonGap = 10;
} // namespace

// Returns the text's width in pixels; showButtons adds 20 to it for a button's minimum width.
int GetTextWidth(const QString& text, const QFont& font) {
    return QFontMetrics(font).horizontalAdvance(text);
}

TfrmQEVTIXInpulQuieryRadioGroup::TfrmQEVTIXInpulQuieryRadioGroup(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmQEVTIXInpulQuieryRadioGroup"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setMinimumSize(kMinimumWidth, kButtonsMinimumHeight);

    // The message panel holds the icon area on the left and a column with the text above the
    // options.
    auto* messagePanel = new QWidget(this);
    auto* messageLayout = messageLayout_ = new QHBoxLayout(messagePanel);
    messageLayout->setContentsMargins(3, 3, 3, 3);
    // The icon area stays empty but keeps the message clear of the edge.
    auto* iconArea = new QWidget(messagePanel);
    iconArea->setFixedSize(kIconWidth, kIconHeight);
    messageLayout->addWidget(iconArea, 0, Qt::AlignTop);
    auto* textColumn = textColumn_ = new QVBoxLayout;
    messageLayout->addLayout(textColumn, 1);
    cxlText = new QLabel(messagePanel);
    cxlText->setObjectName(QStringLiteral("cxlText"));
    cxlText->setWordWrap(true);
    // Messages are plain text: a server's message may hold "<" and ">".
    cxlText->setTextFormat(Qt::PlainText);
    cxlText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textColumn->addWidget(cxlText);
    // rgItems holds the radio buttons in its vertical layout and stays hidden until
    // useOptions(true).
    rgItems = new QFrame(messagePanel);
    rgItems->setObjectName(QStringLiteral("rgItems"));
    rgItems->setFrameShape(QFrame::Box);
    rgItems->setFrameShadow(QFrame::Plain);
    new QVBoxLayout(rgItems);
    rgItems->hide();
    textColumn->addWidget(rgItems, 1);
    // The group's ids are the item indices, so checkedId is the chosen index, or -1 when nothing
    // is checked.
    rgItemsGroup = new QButtonGroup(this);

    auto* buttonPanel = new QWidget(this);
    buttonPanel->setFixedHeight(kButtonPanelHeight);
    auto* buttonLayout = new QHBoxLayout(buttonPanel);
    buttonLayout->setContentsMargins(6, 4, 6, 3);
    buttonLayout->setSpacing(6);
    buttonLayout->addStretch(1);
    // Aceptar is the default button; showButtons moves the default to its first button.
    bbAccept = new QPushButton(QStringLiteral("&Aceptar"), buttonPanel);
    bbAccept->setObjectName(QStringLiteral("bbAccept"));
    bbAccept->setMinimumWidth(74);
    bbCancel = new QPushButton(QStringLiteral("&Cancelar"), buttonPanel);
    bbCancel->setObjectName(QStringLiteral("bbCancel"));
    bbCancel->setMinimumWidth(75);
    // pRuntimeButtons receives the buttons from showButtons and is hidden in option mode.
    pRuntimeButtons = new QFrame(buttonPanel);
    pRuntimeButtons->setObjectName(QStringLiteral("pRuntimeButtons"));
    auto* runtimeLayout = new QHBoxLayout(pRuntimeButtons);
    runtimeLayout->setContentsMargins(0, 0, 0, 0);
    runtimeLayout->setSpacing(kButtonGap);
    buttonLayout->addWidget(bbAccept);
    buttonLayout->addWidget(bbCancel);
    buttonLayout->addWidget(pRuntimeButtons);
    buttonLayout->addStretch(1);
    connect(bbAccept, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    bbAccept->setDefault(true);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(messagePanel, 1);
    mainLayout->addWidget(buttonPanel);

    resize(kClientWidth, kClientHeight);
}

void TfrmQEVTIXInpulQuieryRadioGroup::setTitle(const QString& title) {
    title_ = title;
    setWindowTitle(title);
}

// fitHeight reuses the last floor, so a message set after the mode keeps that mode's minimum
// height.
void TfrmQEVTIXInpulQuieryRadioGroup::setMessage(const QString& message) {
    message_ = message;
    cxlText->setText(WithLineBreaks(message));
    fitHeight(minimumHeight_);
}

// The two modes exclude each other: the options with Aceptar/Cancelar, or the run-time buttons.
void TfrmQEVTIXInpulQuieryRadioGroup::useOptions(bool options) {
    rgItems->setHidden(!options);
    bbAccept->setHidden(!options);
    bbCancel->setHidden(!options);
    pRuntimeButtons->setHidden(options);
}

// The first option is checked by default. Example with items {a,b,c}: index 1 checks b, and 5
// leaves a checked. A negative index clears the check, so OK returns -1. Clearing needs
// exclusivity off for a moment, because an exclusive group will not uncheck its checked button.
void TfrmQEVTIXInpulQuieryRadioGroup::showOptions(const QStringList& items, int index) {
    useOptions(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* option = new QRadioButton(items[i], rgItems);
        option->setMinimumHeight(kOptionHeight);
        rgItems->layout()->addWidget(option);
        rgItemsGroup->addButton(option, i);
        if (i == 0)
            option->setChecked(true);
    }
    if (index < items.size()) {
        if (index >= 0) {
            rgItemsGroup->button(index)->setChecked(true);
        } else if (QAbstractButton* checked = rgItemsGroup->checkedButton()) {
            rgItemsGroup->setExclusive(false);
            checked->setChecked(false);
            rgItemsGroup->setExclusive(true);
        }
    }
    fitHeight(kOptionsMinimumHeight);
}

// Each button records its own index and accepts the dialog. The first button becomes the default
// and presets the index to 0, so Enter chooses it. With no items no button is made.
void TfrmQEVTIXInpulQuieryRadioGroup::showButtons(const QStringList& items) {
    useOptions(false);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QPushButton(items[i], pRuntimeButtons);
        button->setObjectName(QStringLiteral("runtimeButton%1").arg(i));
        button->setMinimumWidth(GetTextWidth(items[i], button->font()) + 20);
        pRuntimeButtons->layout()->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, i] {
            buttonIndex_ = i;
            accept();
        });
        if (i == 0) {
            bbAccept->setDefault(false);
            button->setDefault(true);
            buttonIndex_ = 0;
            firstButton_ = button;
        }
    }
    fitHeight(kButtonsMinimumHeight);
}

// The mode is told by whether rgItems is hidden.
int TfrmQEVTIXInpulQuieryRadioGroup::chosenIndex() const {
    if (!rgItems->isHidden())
        return rgItemsGroup->checkedId();
    return buttonIndex_;
}

// Example: at width 463 with margins of 3 and the 42-pixel icon area, the label wraps at 463-6-42
// minus the layout spacing. A 40-pixel message gives max(40,28)+6+37=83, which the button-mode
// floor of 100 raises to 100. The minimum height stops the user from shrinking the window below
// its content.
void TfrmQEVTIXInpulQuieryRadioGroup::fitHeight(int minimumHeight) {
    minimumHeight_ = minimumHeight;
    const int width = std::max({kClientWidth, this->width(), minimumSizeHint().width()});
    // The message wraps at the width beside the icon area; the window is as
    // tall as the message, the options under it and the button panel.
    const QMargins margins = messageLayout_->contentsMargins();
    const int labelWidth =
        width - margins.left() - margins.right() - kIconWidth - messageLayout_->spacing();
    int contentHeight = cxlText->text().isEmpty() ? 0 : cxlText->heightForWidth(labelWidth);
    if (!rgItems->isHidden())
        contentHeight += textColumn_->spacing() + rgItems->sizeHint().height();
    contentHeight = std::max(contentHeight, kIconHeight);
    const int height = std::max(
        contentHeight + margins.top() + margins.bottom() + kButtonPanelHeight, minimumHeight);
    setMinimumHeight(height);
    resize(width, height);
}

// Focus goes to the checked option, or else to the first option; in button mode it goes to the
// first run-time button.
void TfrmQEVTIXInpulQuieryRadioGroup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Brought to the front above other programs' windows; the off-screen
    // platform of the tests has no stacking to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();
    activateWindow();
    if (!rgItems->isHidden()) {
        if (QAbstractButton* checked = rgItemsGroup->checkedButton())
            checked->setFocus();
        else if (!rgItemsGroup->buttons().isEmpty())
            rgItemsGroup->buttons().first()->setFocus();
    } else if (firstButton_) {
        firstButton_->setFocus();
    }
}

namespace {

// Shows a choice window prepared by fill; true and the chosen index on OK.
template <typename Fill>
bool RunChoiceWindow(const QString& caption, const QString& prompt, int& index, Fill fill) {
    // fill runs before setMessage, so the message's fit uses that mode's floor and the options'
    // height. index is written only on OK, so a cancel or a close returns false and leaves it
    // unchanged.
    TfrmQEVTIXInpulQuieryRadioGroup window;
    window.setTitle(caption);
    fill(window);
    window.setMessage(prompt);
    if (window.exec() != QDialog::Accepted)
        return false;
    index = window.chosenIndex();
    return true;
}

} // namespace

bool QtDialogs::inputQueryRadioGroup(const QString& caption, const QString& prompt,
                                     const QStringList& items, int& index) {
    // The caller's index preselects the option.
    const int initial = index;
    return RunChoiceWindow(caption, prompt, index, [&](TfrmQEVTIXInpulQuieryRadioGroup& window) {
        window.showOptions(items, initial);
    });
}

// The incoming index is not used for preselection; the first button is always the default.
bool QtDialogs::inputQueryButtons(const QString& caption, const QString& prompt,
                                  const QStringList& items, int& index) {
    return RunChoiceWindow(caption, prompt, index, [&](TfrmQEVTIXInpulQuieryRadioGroup& window) {
        window.showButtons(items);
    });
}

// Goes through the current dialogs object, so a replacement can answer without any window being
// shown.
bool InputQueryRadioGroup(const QString& caption, const QString& prompt, const QStringList& items,
                          int& index) {
    return CurrentDialogs().inputQueryRadioGroup(caption, prompt, items, index);
}

bool InputQueryButtons(const QString& caption, const QString& prompt, const QStringList& items,
                       int& index) {
    return CurrentDialogs().inputQueryButtons(caption, prompt, items, index);
}
