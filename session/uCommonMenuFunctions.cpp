/*
 * Measures and paints popup-menu items that can carry a second, lighter hint line, and plugs that
 * painting into Qt menus. QevTIXDefaultMeasureItem and QevTIXDefaultDrawItem turn a
 * QStyleOptionMenuItem into a MenuItemDescription, finding the item's QAction so that its status
 * tip can serve as the hint. They then call the separator or item functions. HintMenuStyle routes
 * only CE_MenuItem and CT_MenuItem to these handlers and leaves every other element to the base
 * style. Measuring and drawing use the same paddings, MenuSideStripWidth and kSubmenuArrowWidth,
 * so a change to one side needs the same change to the other. UseMenuWithHints installs the one
 * shared style on a menu and, each time that menu opens, on its submenus.
 */
#include "session/uCommonMenuFunctions.h"

#include "session/uSkinWidgets.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionMenuItem>

// Not const. It is read on every measure and draw, so a value set before a popup is laid out
// applies to all of its items. Measure and draw must see the same value, or the text and the strip
// no longer line up.
int MenuSideStripWidth = 26;

namespace {

const QColor kTextBlue(0x00, 0x15, 0x6E);
const QColor kLineGrey(0xC5, 0xC5, 0xC5);
const QColor kLightLine(0xFA, 0xFA, 0xFA);
const QColor kStripColor(0xE9, 0xEE, 0xEE);
const QColor kItemBackground(0xFA, 0xFA, 0xFA);
const QColor kSeparatorBackground(0xDD, 0xE7, 0xEE);
const QColor kCaptionGradientTop(0xE4, 0xE8, 0xEF);
const QColor kCaptionGradientBottom(0xB8, 0xC5, 0xDE);
const QColor kHintGradientTop(0xAB, 0xBA, 0xD8);
const QColor kHintGradientBottom(0xE4, 0xE8, 0xEF);

// Colour of disabled captions and of hints: the classic inactive-caption
// grey, which reads on the white items and on the selection gradient alike.
const QColor kInactiveCaption(0x80, 0x80, 0x80);

// The font is taken by value, so the caller's font is untouched. Passing false leaves the font as
// it is; it does not clear a bold weight the font already has.
QFont WithBold(QFont font, bool bold) {
    if (bold)
        font.setBold(true);
    return font;
}

// An empty text measures 0 x 0 rather than one line of the font's height, so an absent shortcut or
// hint adds nothing. The "&" of a mnemonic is not counted in the width.
QSize TextSize(const QFont& font, const QString& text) {
    if (text.isEmpty())
        return {0, 0};
    return QFontMetrics(font).size(Qt::TextShowMnemonic, text);
}

// The column is given when the menu has images at all, even if this item has no picture, so that
// items without a picture line up with those that have one.
bool HasImageColumn(const MenuItemDescription& item) {
    return item.hasImageList || !item.bitmap.isNull();
}

// A vertical gradient in 256 colour steps, exactly top at the first row and
// bottom at the last, inside the rounded item rectangle `item` (corners of
// 3 pixels across leave the corner pixels out).
void FillVerticalGradient(QPainter& painter, const QRect& rect, const QColor& top,
                          const QColor& bottom, const QRect& item) {
    // step runs from 0 to 255 down the rows. For 5 rows, y = 0..4 gives steps 0, 63, 127, 191 and
    // 255, so the last row is exactly bottom. A single row uses step 0, which also avoids dividing
    // by zero.
    const int rows = rect.height();
    for (int y = 0; y < rows; ++y) {
        const int step = rows <= 1 ? 0 : y * 255 / (rows - 1);
        const auto mix = [step](int a, int b) { return a + (b - a) * step / 255; };
        painter.setPen(QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                              mix(top.blue(), bottom.blue())));
        const int row = rect.top() + y;
        // Rows on the item's top or bottom edge are shortened by one pixel at each end. These are
        // the same pixels DrawRoundedOutline leaves out, so the corners keep the background.
        const int inset = (row == item.top() || row == item.bottom()) ? 1 : 0;
        painter.drawLine(rect.left() + inset, row, rect.right() - inset, row);
    }
}

// Outline of the rounded item rectangle, corner pixels left out.
void DrawRoundedOutline(QPainter& painter, const QRect& item, const QColor& color) {
    painter.setPen(color);
    painter.drawLine(item.left() + 1, item.top(), item.right() - 1, item.top());
    painter.drawLine(item.left() + 1, item.bottom(), item.right() - 1, item.bottom());
    painter.drawLine(item.left(), item.top() + 1, item.left(), item.bottom() - 1);
    painter.drawLine(item.right(), item.top() + 1, item.right(), item.bottom() - 1);
}

// The image column at the left of rect: the skin's side strip when it has
// one, else the strip colour closed by a grey line. stripColour receives the
// colour the column shows behind pictures.
QRect DrawImageColumn(QPainter& painter, const QRect& rect, QColor* stripColour = nullptr) {
    // The column is MenuSideStripWidth wide and as tall as rect, whichever branch below draws it.
    const QRect column(rect.left(), rect.top(), MenuSideStripWidth, rect.height());
    const QPixmap strip = GetSkinSideStripBitmap();
    if (!strip.isNull()) {
        DrawSkinElement(QStringLiteral("Bars"), QStringLiteral("PopupMenuSideStrip"), painter, 0, 0,
                        column);
        if (stripColour)
            *stripColour = strip.toImage().pixelColor(0, 0);
        return column;
    }
    painter.fillRect(column, kStripColor);
    painter.setPen(kLineGrey);
    painter.drawLine(column.right(), column.top(), column.right(), column.bottom());
    if (stripColour)
        *stripColour = kStripColor;
    return column;
}

// A solid triangle pointing right, centred in area (the caption line's end).
void DrawSubmenuArrow(QPainter& painter, const QRect& area, const QColor& color) {
    const int half = 4; // the arrow is 9 pixels high and 5 wide
    const QPoint tip(area.center().x() + 2, area.top() + area.height() / 2);
    const QPoint points[] = {tip + QPoint(-half, -half), tip, tip + QPoint(-half, half)};
    painter.save();
    // Antialiasing is off so the triangle's edges fall on whole pixels, like the rest of the item.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(color);
    painter.setBrush(color);
    painter.drawPolygon(points, 3);
    painter.restore();
}

void DrawCheckMark(QPainter& painter, const QPoint& origin, const QColor& color) {
    painter.save();
    // The tick is antialiased, unlike the rest of the item, so its slanted strokes stay smooth.
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    painter.setPen(pen);
    // A two-stroke tick drawn with a 2-pixel pen. Its points lie within x 3..13 and y 4..12 of
    // origin, inside the image column.
    const QPointF points[] = {origin + QPointF(3, 8), origin + QPointF(6, 12),
                              origin + QPointF(13, 4)};
    painter.drawPolyline(points, 3);
    painter.restore();
}

} // namespace

QString VisibleMenuHint(const QString& hint) {
    // Example: a hint of "~Open a file" shows nothing, while "Open a file" shows as is. Only the
    // first character is tested.
    return hint.startsWith(QLatin1Char('~')) ? QString() : hint;
}

QSize MeasureMenuSeparatorWithHint(const MenuItemDescription& item, const QFont& font) {
    const QString hint = VisibleMenuHint(item.hint);
    if (hint.isEmpty())
        return {10, 4};
    // The hint is measured bold because it is drawn bold. Example: a 60 x 16 hint gives a 74 x 24
    // separator.
    const QSize text = TextSize(WithBold(font, true), hint);
    return {text.width() + 14, text.height() + 8};
}

void DrawMenuSeparatorWithHint(const MenuItemDescription& item, QPainter& painter,
                               const QRect& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor menuColor = GetSkinMenuColor();
    painter.fillRect(rect, menuColor.isValid() ? menuColor : kSeparatorBackground);
    // In Qt, rect.bottom() is top + height - 1, so bottom - 2 and bottom - 1 are the last two rows
    // of the rectangle.
    const int bottom = rect.top() + rect.height(); // first row below the rectangle
    painter.setPen(kLineGrey);
    painter.drawLine(rect.left(), bottom - 2, rect.right(), bottom - 2);
    painter.setPen(kLightLine);
    painter.drawLine(rect.left(), bottom - 1, rect.right(), bottom - 1);

    const QString hint = VisibleMenuHint(item.hint);
    if (!hint.isEmpty()) {
        painter.setFont(WithBold(painter.font(), true));
        painter.setPen(kTextBlue);
        // In a menu with images, the hint starts further right than in a menu without them.
        const int left = rect.left() + (item.hasImageList ? 10 : 4);
        const QRect textRect(QPoint(left, rect.top()), QPoint(rect.right() - 4, rect.bottom()));
        painter.drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
            hint);
    } else if (item.hasImageList) {
        // Without a hint the separator still draws the image column, so the strip continues past
        // it.
        DrawImageColumn(painter, rect);
    }
    painter.restore();
}

QSize MeasureMenuItemWithHint(const MenuItemDescription& item, const QFont& font) {
    const QFont captionFont = WithBold(font, item.isDefault);
    // Worked example: caption 80 x 16, shortcut 30 x 16, hint 100 x 16, no picture. The first line
    // is 80 + 30 + 8 = 118 wide, so width = max(118, 108) + 8 = 126, plus 26 for the image column
    // = 152, and height = 16 + 16 + 8 = 40.
    const QSize caption = TextSize(captionFont, item.caption);
    const int pictureHeight = item.bitmap.isNull() ? 0 : item.bitmap.height();
    const int firstLineHeight = std::max(caption.height(), pictureHeight);
    int firstLineWidth = caption.width();
    if (!item.shortcut.isEmpty())
        firstLineWidth += TextSize(captionFont, item.shortcut).width() + 8;
    // The hint is measured in the caption font, so a default item's hint counts as bold, just as
    // it is drawn. A hidden or absent hint measures 0 x 0, which leaves height = caption line + 8.
    const QSize hint = TextSize(captionFont, VisibleMenuHint(item.hint));

    int width = std::max(firstLineWidth, hint.width() + 8) + 8;
    if (HasImageColumn(item))
        width += MenuSideStripWidth;
    if (item.hasSubmenu)
        width += kSubmenuArrowWidth;
    const int height = std::max(firstLineHeight + hint.height() + 8, pictureHeight);
    return {width, height};
}

void DrawMenuItemWithHint(const MenuItemDescription& item, QPainter& painter, const QRect& rect,
                          const QColor& background, bool selected) {
    painter.save();
    // Lines and gradient rows fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect, background.isValid() ? background : kItemBackground);
    const QFont captionFont = WithBold(painter.font(), item.isDefault);
    // An empty caption is measured as one blank, so the caption line keeps the font's height. The
    // hint, the arrow and the gradient split then stay below it.
    const int captionHeight =
        TextSize(captionFont, item.caption.isEmpty() ? QStringLiteral(" ") : item.caption).height();
    const QString hint = VisibleMenuHint(item.hint);

    // A skin's own selection picture takes precedence over the built-in gradient. It is drawn with
    // 1 for an enabled item and 3 for a disabled one.
    const bool skinSelection =
        selected &&
        FindUserSkinElement(QStringLiteral("Bars"), QStringLiteral("PopupMenuLinkSelected"));
    if (skinSelection) {
        DrawSkinElement(QStringLiteral("Bars"), QStringLiteral("PopupMenuLinkSelected"), painter,
                        item.enabled ? 1 : 3, 0, rect);
    } else if (selected) {
        if (!hint.isEmpty()) {
            // The caption part of the selection is the caption height + 4, clipped to rect.
            // Example: a caption 16 high in a 40-high item gives caption-gradient rows 0..19 and
            // hint-gradient rows 20..39.
            const QRect firstLine(rect.left(), rect.top(), rect.width(),
                                  std::min(captionHeight + 4, rect.height()));
            FillVerticalGradient(painter, firstLine, kCaptionGradientTop, kCaptionGradientBottom,
                                 rect);
            const QRect rest(QPoint(rect.left(), firstLine.bottom() + 1), rect.bottomRight());
            // rest is empty when the caption part already fills the whole rectangle.
            if (rest.height() > 0)
                FillVerticalGradient(painter, rest, kHintGradientTop, kHintGradientBottom, rect);
        } else {
            FillVerticalGradient(painter, rect, kCaptionGradientTop, kCaptionGradientBottom, rect);
        }
        // The outline is drawn after the fill so that the gradient does not paint over it.
        DrawRoundedOutline(painter, rect, kLineGrey);
    }

    // The caption starts 4 pixels and the hint 12 pixels in from the left. Both move right by the
    // strip width when the item has an image column.
    int textLeft = rect.left() + 4;
    int hintLeft = rect.left() + 12;
    // This stays the built-in strip colour for an item without an image column. The skin check
    // picture below is still made transparent against it.
    QColor stripColour = kStripColor;
    if (HasImageColumn(item)) {
        const QRect column = DrawImageColumn(painter, rect, &stripColour);
        if (!item.bitmap.isNull())
            painter.drawPixmap(column.topLeft(), item.bitmap);
        textLeft += MenuSideStripWidth;
        hintLeft += MenuSideStripWidth;
    }

    const QColor& inactive = kInactiveCaption;
    const QColor captionColour = item.enabled ? kTextBlue : inactive;
    painter.setFont(captionFont);
    painter.setPen(captionColour);
    const int arrowRoom = item.hasSubmenu ? kSubmenuArrowWidth : 0;
    // The rectangle stops short of the arrow room, so a right-aligned shortcut does not run under
    // the arrow.
    const QRect captionRect(QPoint(textLeft, rect.top() + 2),
                            QPoint(rect.right() - 4 - arrowRoom, rect.bottom()));
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                     item.caption);
    if (!item.shortcut.isEmpty())
        painter.drawText(captionRect, Qt::AlignRight | Qt::AlignTop, item.shortcut);
    if (item.hasSubmenu)
        DrawSubmenuArrow(
            painter, QRect(rect.right() - arrowRoom + 1, rect.top() + 2, arrowRoom, captionHeight),
            captionColour);

    if (!hint.isEmpty()) {
        painter.setPen(inactive);
        // The hint starts captionHeight + 4 below the top, the same split the selection gradient
        // uses.
        const QRect hintRect(QPoint(hintLeft, rect.top() + captionHeight + 4),
                             QPoint(rect.right() - 4, rect.bottom()));
        painter.drawText(hintRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, hint);
    }

    const QPoint imageOrigin(rect.left() + 4, rect.top() + 2);
    // A checked item first uses the skin's check picture made for the strip colour. Without one,
    // it falls back to the item's image with a frame, and then to a drawn tick.
    QPixmap skinCheck = item.checked ? GetSkinCheckBitmap(stripColour) : QPixmap();
    if (!skinCheck.isNull()) {
        QColor mask = stripColour;
        if (!item.enabled) {
            // The strip colour turns grey with the picture.
            GrayscaleBitmap(skinCheck);
            // The strip colour is put through the same greying as the picture, in a one-pixel
            // image. The colour made transparent is then the one the greyed picture actually
            // contains.
            QImage pixel(1, 1, QImage::Format_RGB32);
            pixel.fill(stripColour);
            GrayscaleBitmap(pixel);
            mask = pixel.pixelColor(0, 0);
        }
        MakeBitmapTransparent(skinCheck, mask);
        painter.drawPixmap(imageOrigin, skinCheck);
    } else if (item.hasImageList && !item.image.isNull()) {
        QPixmap image = item.image;
        if (!item.enabled)
            GrayscaleBitmap(image);
        // The image's top-left pixel is taken as its background and made transparent.
        MakeBitmapTransparent(image, image.toImage().pixelColor(0, 0));
        painter.drawPixmap(imageOrigin, image);
        if (item.checked) {
            // A checked item with an image shows the image framed.
            painter.setPen(kTextBlue);
            painter.setBrush(Qt::NoBrush);
            // The frame sits one pixel outside the image on each side. A 16-wide image at x 4..19
            // gets frame lines at x 3 and x 20, because a drawn rectangle spans one pixel more
            // than its size.
            painter.drawRect(QRect(imageOrigin - QPoint(1, 1), image.size() + QSize(1, 1)));
        }
    } else if (item.checked) {
        DrawCheckMark(painter, imageOrigin, item.enabled ? kTextBlue : inactive);
    }
    painter.restore();
}

namespace {

// The action an option of a menu item stands for.
const QAction* ActionOf(const QStyleOptionMenuItem& option, const QWidget* widget) {
    // THintMenu stores the action in styleObject, which gives a direct match.
    if (auto* action = qobject_cast<const QAction*>(option.styleObject))
        return action;
    // For other widgets there is no menu to search, so no action and no hint.
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu)
        return nullptr;
    // An empty rectangle means the item is being measured before layout, so a position search
    // cannot work.
    if (!option.rect.isEmpty())
        if (QAction* action = menu->actionAt(option.rect.center()))
            return action;
    // Measuring a plain QMenu: the option carries no position yet.
    const QString caption = option.text.section(QLatin1Char('\t'), 0, 0);
    // The first action with the same caption and the same separator kind wins. Two items with
    // equal captions therefore share one hint.
    for (QAction* action : menu->actions())
        if (action->text() == caption &&
            action->isSeparator() == (option.menuItemType == QStyleOptionMenuItem::Separator))
            return action;
    return nullptr;
}

MenuItemDescription DescriptionOf(const QStyleOptionMenuItem& option, const QWidget* widget) {
    MenuItemDescription item;
    const QAction* action = ActionOf(option, widget);
    // Qt passes the shortcut after a tab: "Open\tCtrl+O" gives caption "Open" and shortcut
    // "Ctrl+O". section(…, 1) keeps any later tabs inside the shortcut.
    item.caption = option.text.section(QLatin1Char('\t'), 0, 0);
    item.shortcut = option.text.section(QLatin1Char('\t'), 1);
    item.hint = action ? action->statusTip() : QString();
    // A separator without a status tip uses its own text, such as a section title, as its hint.
    if (option.menuItemType == QStyleOptionMenuItem::Separator && item.hint.isEmpty())
        item.hint = option.text;
    item.isDefault = option.menuItemType == QStyleOptionMenuItem::DefaultItem;
    item.enabled = option.state & QStyle::State_Enabled;
    item.checked = option.checkType != QStyleOptionMenuItem::NotCheckable && option.checked;
    item.hasSubmenu = option.menuItemType == QStyleOptionMenuItem::SubMenu;
    // Checkable items also claim the image column, so that check marks have room.
    item.hasImageList = option.maxIconWidth > 0 || option.menuHasCheckableItems;
    if (!option.icon.isNull()) {
        const QStyle* style = widget ? widget->style() : QApplication::style();
        // The icon is rendered at the style's small-icon size for this widget. Without a widget,
        // the application's style is used.
        const int size = style->pixelMetric(QStyle::PM_SmallIconSize, &option, widget);
        item.image = option.icon.pixmap(size, size);
    }
    return item;
}

} // namespace

QSize QevTIXDefaultMeasureItem(const QStyleOptionMenuItem& option, const QWidget* widget) {
    const MenuItemDescription item = DescriptionOf(option, widget);
    // The font always comes from the option, so measuring matches the font that drawing sets
    // below.
    if (option.menuItemType == QStyleOptionMenuItem::Separator)
        return MeasureMenuSeparatorWithHint(item, option.font);
    return MeasureMenuItemWithHint(item, option.font);
}

void QevTIXDefaultDrawItem(const QStyleOptionMenuItem& option, QPainter& painter,
                           const QWidget* widget) {
    const MenuItemDescription item = DescriptionOf(option, widget);
    // The painter is saved before the font change so the caller's painter state comes back
    // untouched.
    painter.save();
    painter.setFont(option.font);
    if (option.menuItemType == QStyleOptionMenuItem::Separator)
        DrawMenuSeparatorWithHint(item, painter, option.rect);
    else
        DrawMenuItemWithHint(item, painter, option.rect, GetSkinMenuColor(),
                             option.state & QStyle::State_Selected);
    painter.restore();
}

void HintMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    const auto* menuOption = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // Any other element, or a menu item that comes with a different option type, goes to the base
    // style unchanged.
    if (element != CE_MenuItem || !menuOption) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QevTIXDefaultDrawItem(*menuOption, *painter, widget);
}

QSize HintMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& contentsSize, const QWidget* widget) const {
    const auto* menuOption = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // contentsSize is not used for menu items. Their size comes entirely from the option's text,
    // icon and font.
    if (type != CT_MenuItem || !menuOption)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    return QevTIXDefaultMeasureItem(*menuOption, widget);
}

HintMenuStyle* HintMenuStyle::instance() {
    // The QPointer clears itself if the application deletes the style, and the next call then
    // creates a new one. Parenting to qApp frees the style together with the application.
    static QPointer<HintMenuStyle> style;
    if (!style) {
        style = new HintMenuStyle;
        style->setParent(qApp);
    }
    return style;
}

THintMenu::THintMenu(QWidget* parent) : QMenu(parent) {
    UseMenuWithHints(this);
}

THintMenu::THintMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
    UseMenuWithHints(this);
}

void THintMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // Storing the action lets ActionOf read its status tip even while measuring, when no position
    // is known. The const_cast fits the const action into the non-const field.
    option->styleObject = const_cast<QAction*>(action);
}

void UseMenuWithHints(QMenu* menu) {
    // Returning early when the style is already set means aboutToShow is connected only once per
    // menu, no matter how often it opens.
    if (!menu || menu->style() == HintMenuStyle::instance())
        return;
    menu->setStyle(HintMenuStyle::instance());
    // Submenus receive the style when their parent opens, which covers submenus added after this
    // call. Deeper levels are reached as each parent opens in turn.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        for (QAction* action : menu->actions())
            UseMenuWithHints(action->menu());
    });
}
