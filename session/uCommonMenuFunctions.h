#pragma once
// Popup-menu items drawn by the system: a caption line with an optional
// second, lighter hint line, a side strip for images and check marks, and a
// blue gradient under the selected item. The painting functions work on any
// QPainter; HintMenuStyle and THintMenu put them into Qt's menus.

#include <QColor>
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>
#include <QRect>
#include <QSize>
#include <QString>

class QFont;
class QPainter;
class QStyleOptionMenuItem;

// Width in pixels of the image column (side strip) of menu items. 26; a window
// may widen it while it shows a popup of its own and put it back afterwards.
extern int MenuSideStripWidth;

// Room kept at the right of an item that opens a submenu, for its arrow.
inline constexpr int kSubmenuArrowWidth = 14;

// What the painting functions need to know about one menu item.
struct MenuItemDescription {
    QString caption;        // may hold "&" mnemonics
    QString hint;           // the second line; one starting with "~" counts as none
    QString shortcut;       // shown right-aligned on the caption line
    bool isDefault = false; // caption (and hint) in bold
    bool enabled = true;
    bool checked = false;
    bool hasSubmenu = false;   // an arrow at the right edge points to the submenu
    bool hasImageList = false; // the menu has images: items get the image column
    QPixmap image;             // the item's image from the menu's images, if any
    QPixmap bitmap;            // the item's own picture, if any
};

// The hint shown for an item: empty for a hint starting with "~".
QString VisibleMenuHint(const QString& hint);

// Size of a separator: 10 x 4 without hint; with one, the hint in bold plus
// 14 in width and 8 in height.
QSize MeasureMenuSeparatorWithHint(const MenuItemDescription& item, const QFont& font);
// Fills rect with the menu colour, draws the two lines of the separator near
// its bottom (#C5C5C5 above #FAFAFA) and the hint, bold in #00156E, or the
// image column when there is no hint.
void DrawMenuSeparatorWithHint(const MenuItemDescription& item, QPainter& painter,
                               const QRect& rect);

// Size of an item in the font: the caption line (with shortcut and picture)
// over the hint line, 8 pixels of padding, the side strip when the item has
// an image column, and kSubmenuArrowWidth when it opens a submenu.
QSize MeasureMenuItemWithHint(const MenuItemDescription& item, const QFont& font);
// Draws an item in rect on background (#FAFAFA for an invalid colour) in the
// painter's font; selected items get the gradient and a rounded outline. An
// item that opens a submenu gets an arrow in the caption's colour, in the
// last kSubmenuArrowWidth pixels of its caption line.
void DrawMenuItemWithHint(const MenuItemDescription& item, QPainter& painter, const QRect& rect,
                          const QColor& background, bool selected);

// The owner-draw handlers of the program's menus: a separator is measured and
// drawn with the separator functions above, any other entry with the item
// functions, on the skin's menu colour and in its selected state.
QSize QevTIXDefaultMeasureItem(const QStyleOptionMenuItem& option, const QWidget* widget);
void QevTIXDefaultDrawItem(const QStyleOptionMenuItem& option, QPainter& painter,
                           const QWidget* widget);

// Style that measures and draws menu items with the functions above; the
// hint of an item is its action's status tip (for a separator the status tip
// or the section text). Other elements are those of the base style.
class HintMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;

    // The shared instance, owned by the application.
    static HintMenuStyle* instance();
};

// A popup menu drawn with HintMenuStyle, submenus included.
class THintMenu : public QMenu {
    Q_OBJECT
public:
    explicit THintMenu(QWidget* parent = nullptr);
    explicit THintMenu(const QString& title, QWidget* parent = nullptr);

protected:
    // Lets the style find the item's action (and its hint) while measuring.
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// Gives an existing menu (and, as they are shown, its submenus) the items with hints.
void UseMenuWithHints(QMenu* menu);
