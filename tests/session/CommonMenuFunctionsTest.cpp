// Owner-drawn menu items: sizes, and pixels of items painted into an image.

#include "tests/session/SkinFixture.h"
#include "tests/support/TestEnv.h"

#include "session/uCommonMenuFunctions.h"
#include "session/uSkinWidgets.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {

// Expected ARGB colours of painted pixels; some checks compare them exactly, others with a
// tolerance where a gradient lies.
constexpr QRgb kSelectedTop = 0xFFE4E8EF;
constexpr QRgb kSelectedCaptionBottom = 0xFFB8C5DE;
constexpr QRgb kHintTop = 0xFFABBAD8;
constexpr QRgb kLineGrey = 0xFFC5C5C5;
constexpr QRgb kLightLine = 0xFFFAFAFA;
constexpr QRgb kStrip = 0xFFE9EEEE;

// One fixed family and size is used for both measuring and painting, so the metrics in the size
// checks match the painted layout.
QFont TestFont() {
    return QFont(QStringLiteral("DejaVu Sans"), 9);
}

// Paints with draw into a white image of size.
template <typename Draw>
QImage Paint(QSize size, Draw draw) {
    // ARGB32 filled white makes untouched pixels read 0xFFFFFFFF, which the rounded-corner check
    // depends on.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(TestFont());
    // Whatever the caller's painter does, lines must land on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing);
    // The rectangle starts at (0, 0) and covers the whole image, so item coordinates equal pixel
    // coordinates.
    draw(painter, QRect(QPoint(0, 0), size));
    painter.end();
    return image;
}

// Only red, green and blue are compared, each within the tolerance, and alpha is ignored; for
// example 0xFFE4E8EF and 0xFFE0E8EF differ by 4 in red, so they match at tolerance 6 but not at 0.
bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

::testing::AssertionResult PixelIs(const QImage& image, int x, int y, QRgb expected,
                                   int tolerance = 0) {
    // Returning an AssertionResult lets a failed check report the position and both colours as
    // #rrggbb names.
    const QRgb actual = image.pixel(x, y);
    if (Near(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << "," << y << ") is " << QColor(actual).name().toStdString()
           << ", expected " << QColor(expected).name().toStdString();
}

// The caption's height with mnemonic handling, which is where the selected item's two gradients
// meet.
int CaptionHeight(const QFont& font, const QString& caption) {
    return QFontMetrics(font).size(Qt::TextShowMnemonic, caption).height();
}

class MenuTest : public qevtest::Test {
protected:
    // MenuSideStripWidth is a global that ItemSizes sets to 40; resetting it before every test
    // keeps that value from leaking into later tests.
    void SetUp() override {
        qevtest::Test::SetUp();
        MenuSideStripWidth = 26;
    }
};

TEST_F(MenuTest, SideStripIs26AtStart) {
    EXPECT_EQ(MenuSideStripWidth, 26);
}

TEST_F(MenuTest, ItemSizes) {
    const QFont font = TestFont();
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics fm(font);
    const QFontMetrics bm(bold);

    MenuItemDescription plain;
    plain.caption = "&Abrir";
    // A plain item is max(caption width, 8) + 8 wide and caption height + 8 high; for example, a
    // caption 30 wide and 14 high gives 38 by 22.
    EXPECT_EQ(MeasureMenuItemWithHint(plain, font),
              QSize(std::max(fm.size(Qt::TextShowMnemonic, "&Abrir").width(), 8) + 8,
                    fm.size(Qt::TextShowMnemonic, "&Abrir").height() + 8));

    MenuItemDescription full = plain;
    full.hint = "Abre el vehículo seleccionado en su ventana";
    full.shortcut = "Ctrl+O";
    full.hasImageList = true;
    // The first line holds the caption and the shortcut with 8 between them; the width is the
    // larger of that line and the hint width + 8, plus 8 of margin and 26 for the image column
    // that hasImageList adds, and the height stacks caption and hint plus 8.
    const int firstLine =
        fm.size(Qt::TextShowMnemonic, "&Abrir").width() + fm.horizontalAdvance("Ctrl+O") + 8;
    const QSize hint = fm.size(Qt::TextShowMnemonic, full.hint);
    EXPECT_EQ(MeasureMenuItemWithHint(full, font),
              QSize(std::max(firstLine, hint.width() + 8) + 8 + 26,
                    fm.size(Qt::TextShowMnemonic, "&Abrir").height() + hint.height() + 8));

    // The default item measures its caption and hint in bold.
    MenuItemDescription byDefault = full;
    byDefault.isDefault = true;
    // Same formula as above, but every text width is taken from the bold metrics.
    EXPECT_EQ(MeasureMenuItemWithHint(byDefault, font).width(),
              std::max(bm.size(Qt::TextShowMnemonic, "&Abrir").width() +
                           bm.horizontalAdvance("Ctrl+O") + 8,
                       bm.size(Qt::TextShowMnemonic, full.hint).width() + 8) +
                  8 + 26);

    // A tall picture sets the height, and its column the width.
    MenuItemDescription picture = plain;
    // A 16 by 60 pixmap is taller than the text, so the height becomes 60 + 8; a bitmap adds the
    // side strip to the width even without hasImageList.
    picture.bitmap = QPixmap(16, 60);
    const QSize withPicture = MeasureMenuItemWithHint(picture, font);
    EXPECT_EQ(withPicture.height(), 60 + 8);
    EXPECT_EQ(withPicture.width(), MeasureMenuItemWithHint(plain, font).width() + 26);

    // The column width is read from MenuSideStripWidth when the item is measured, so changing it
    // to 40 widens the item at once.
    MenuSideStripWidth = 40;
    EXPECT_EQ(MeasureMenuItemWithHint(picture, font).width(),
              MeasureMenuItemWithHint(plain, font).width() + 40);
}

TEST_F(MenuTest, TildeHintIsNeitherMeasuredNorDrawn) {
    const QFont font = TestFont();
    MenuItemDescription noHint;
    noHint.caption = "Salir";
    MenuItemDescription tilde = noHint;
    // A hint that starts with '~' is hidden: the size and both painted states, selected and not,
    // equal those of an item without a hint.
    tilde.hint = "~Oculto pero con un texto muy largo que ensancharía el menú";
    EXPECT_EQ(MeasureMenuItemWithHint(tilde, font), MeasureMenuItemWithHint(noHint, font));

    const QSize size(300, 40);
    const QImage a = Paint(
        size, [&](QPainter& p, QRect r) { DrawMenuItemWithHint(tilde, p, r, Qt::white, false); });
    const QImage b = Paint(
        size, [&](QPainter& p, QRect r) { DrawMenuItemWithHint(noHint, p, r, Qt::white, false); });
    EXPECT_EQ(a, b);
    const QImage c = Paint(
        size, [&](QPainter& p, QRect r) { DrawMenuItemWithHint(tilde, p, r, Qt::white, true); });
    const QImage d = Paint(
        size, [&](QPainter& p, QRect r) { DrawMenuItemWithHint(noHint, p, r, Qt::white, true); });
    EXPECT_EQ(c, d);

    MenuItemDescription separator;
    separator.hint = "~nada";
    // A separator whose only hint is hidden measures like a separator with no text, 10 by 4;
    // VisibleMenuHint drops the text only when the tilde leads.
    EXPECT_EQ(MeasureMenuSeparatorWithHint(separator, font), QSize(10, 4));
    EXPECT_EQ(VisibleMenuHint("~x"), "");
    EXPECT_EQ(VisibleMenuHint("x~"), "x~");
}

TEST_F(MenuTest, SelectedItemWithHintHasTwoGradientsAndAnOutline) {
    MenuItemDescription item;
    item.caption = "Ver";
    item.hint = "Muestra";
    const QSize size(200, 50);
    const QImage image = Paint(size, [&](QPainter& p, QRect r) {
        DrawMenuItemWithHint(item, p, r, QColor(Qt::white), true);
    });
    // The caption gradient ends at row captionHeight + 3 and the hint gradient starts on the next
    // row, so the split moves with the caption font.
    const int captionHeight = CaptionHeight(TestFont(), "Ver");
    const int x = 150; // right of the texts
    // The outline on the edges, the gradients inside.
    EXPECT_TRUE(PixelIs(image, x, 0, kLineGrey));
    EXPECT_TRUE(PixelIs(image, x, 49, kLineGrey));
    EXPECT_TRUE(PixelIs(image, 0, 25, kLineGrey));
    // Rows 1 and 48, just inside the outline, both start from kSelectedTop, within 6 for the
    // gradient's first step.
    EXPECT_TRUE(PixelIs(image, x, 1, kSelectedTop, 6));
    EXPECT_TRUE(PixelIs(image, x, captionHeight + 3, kSelectedCaptionBottom));
    EXPECT_TRUE(PixelIs(image, x, captionHeight + 4, kHintTop));
    EXPECT_TRUE(PixelIs(image, x, 48, kSelectedTop, 6));
    // Rounded corners: the corner pixel keeps the background.
    EXPECT_TRUE(PixelIs(image, 0, 0, 0xFFFFFFFF));
}

TEST_F(MenuTest, SelectedItemWithoutHintHasOneGradient) {
    MenuItemDescription item;
    item.caption = "Ver";
    const QImage image = Paint(QSize(200, 30), [&](QPainter& p, QRect r) {
        DrawMenuItemWithHint(item, p, r, QColor(), true);
    });
    EXPECT_TRUE(PixelIs(image, 150, 1, kSelectedTop, 6));
    EXPECT_TRUE(PixelIs(image, 150, 28, kSelectedCaptionBottom, 6));
    // In a 30-high item the single gradient runs from row 1 to row 28, so row 15 is near the
    // middle of kSelectedTop and kSelectedCaptionBottom: (0xE4+0xB8)/2 = 0xCE, (0xE8+0xC5)/2 ≈
    // 0xD6, (0xEF+0xDE)/2 ≈ 0xE6.
    EXPECT_TRUE(PixelIs(image, 150, 15, qRgb(0xCE, 0xD6, 0xE6), 6)); // half way
}

TEST_F(MenuTest, SkinDrawsTheSelectionTheColumnAndTheCheck) {
    // The skin fixture is active for this test's scope, and its colours are the qevtest::kSkin
    // constants checked below.
    qevtest::ScopedSkin skin;
    MenuItemDescription item;
    item.caption = "Ver";
    item.hint = "Muestra";
    item.hasImageList = true;
    item.checked = true;
    // The lambda sets enabled before painting, so the same checked item is drawn once enabled and
    // once disabled.
    const auto draw = [&](bool enabled) {
        item.enabled = enabled;
        return Paint(QSize(200, 50), [&](QPainter& p, QRect r) {
            DrawMenuItemWithHint(item, p, r, GetSkinMenuColor(), true);
        });
    };
    const QImage enabled = draw(true);
    // The selection's enabled frame over the item, the skin's strip in the
    // column and the check on it at (4, 2).
    EXPECT_TRUE(PixelIs(enabled, 150, 1, qevtest::kSkinSelectedHot));
    EXPECT_TRUE(PixelIs(enabled, 150, 48, qevtest::kSkinSelectedHot));
    EXPECT_TRUE(PixelIs(enabled, 1, 40, qevtest::kSkinStrip));
    // The check image is placed at (4, 2); a pixel 5 in from that corner shows the check colour,
    // while the corner itself shows the strip.
    EXPECT_TRUE(PixelIs(enabled, 4 + 5, 2 + 5, qevtest::kSkinCheck));
    EXPECT_TRUE(PixelIs(enabled, 4, 2, qevtest::kSkinStrip)); // the check's own background is gone

    const QImage disabled = draw(false);
    EXPECT_TRUE(PixelIs(disabled, 150, 1, qevtest::kSkinSelectedDisabled));
    const int grey = 53; // 0.299 * 128 + 0.114 * 128, the menus' grey weights
    // When disabled, the check is greyed with those weights, and tolerance 2 absorbs the rounding
    // of the weighted sum.
    EXPECT_TRUE(PixelIs(disabled, 4 + 5, 2 + 5, qRgb(grey, grey, grey), 2));
    EXPECT_TRUE(PixelIs(disabled, 4, 2, qevtest::kSkinStrip));
}

TEST_F(MenuTest, UnselectedItemBackgroundColumnAndCaptionColour) {
    MenuItemDescription item;
    item.caption = "MMMMMMMM";
    item.hasImageList = true;
    const QImage image = Paint(QSize(200, 30), [&](QPainter& p, QRect r) {
        DrawMenuItemWithHint(item, p, r, QColor(), false); // no colour: #FAFAFA
    });
    // The body is kLightLine, the 26-wide image column is kStrip, a kLineGrey line sits at x 25,
    // and the body resumes at x 26.
    EXPECT_TRUE(PixelIs(image, 190, 15, kLightLine));
    EXPECT_TRUE(PixelIs(image, 5, 15, kStrip));
    EXPECT_TRUE(PixelIs(image, 25, 15, kLineGrey));
    EXPECT_TRUE(PixelIs(image, 26, 15, kLightLine));
    // The caption starts after the column, in dark blue.
    bool blue = false;
    // The caption blue must appear to the right of the column, from x 30 to 119.
    for (int y = 0; y < 30; ++y)
        for (int x = 30; x < 120; ++x)
            blue = blue || Near(image.pixel(x, y), qRgb(0x00, 0x15, 0x6E), 10);
    EXPECT_TRUE(blue);
    // With the looser tolerance of 40, no pixel in the first 30 columns may look like the caption
    // blue, so the caption does not start inside the column.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_FALSE(Near(image.pixel(x, y), qRgb(0x00, 0x15, 0x6E), 40)) << x << "," << y;
}

TEST_F(MenuTest, ASubmenuItemHasRoomForItsArrowAndDrawsItInTheCaptionColour) {
    const QFont font = TestFont();
    MenuItemDescription item;
    item.caption = "Reposicionar aquí el lugar";
    item.hint = "Una pista";
    MenuItemDescription submenu = item;
    submenu.hasSubmenu = true;
    // A submenu item is exactly kSubmenuArrowWidth wider than the same item without a submenu, and
    // its height is unchanged.
    EXPECT_EQ(MeasureMenuItemWithHint(submenu, font),
              MeasureMenuItemWithHint(item, font) + QSize(kSubmenuArrowWidth, 0));

    // Blue pixels in the arrow's room (the caption line's last pixels).
    const QSize size(260, 40);
    const auto arrowPixels = [&](const MenuItemDescription& it, QRgb colour, bool selected) {
        const QImage image = Paint(size, [&](QPainter& p, QRect r) {
            DrawMenuItemWithHint(it, p, r, Qt::white, selected);
        });
        int n = 0;
        // Only the caption line's rows, from the top to 2 + caption height, and the rightmost
        // kSubmenuArrowWidth columns are counted, because that is where the arrow is drawn.
        const int captionBottom = 2 + CaptionHeight(font, it.caption);
        for (int y = 0; y < captionBottom; ++y)
            for (int x = size.width() - kSubmenuArrowWidth; x < size.width(); ++x)
                n += Near(image.pixel(x, y), colour, 10) ? 1 : 0;
        return n;
    };
    const QRgb blue = qRgb(0x00, 0x15, 0x6E);
    // A plain item has no blue there; the arrow shows at least 15 blue pixels whether selected or
    // not, and a disabled arrow is drawn in grey 0x80 instead of blue.
    EXPECT_EQ(arrowPixels(item, blue, false), 0);
    EXPECT_GE(arrowPixels(submenu, blue, false), 15);
    EXPECT_GE(arrowPixels(submenu, blue, true), 15);
    MenuItemDescription disabled = submenu;
    disabled.enabled = false;
    EXPECT_EQ(arrowPixels(disabled, blue, false), 0);
    EXPECT_GE(arrowPixels(disabled, qRgb(0x80, 0x80, 0x80), false), 15);
}

TEST_F(MenuTest, ImageOfTheListDrawnGreyWhenDisabledAndTransparentByItsCorner) {
    QPixmap icon(8, 8);
    icon.fill(QColor(255, 0, 255)); // the corner colour: transparent
    {
        QPainter p(&icon);
        p.fillRect(2, 2, 4, 4, QColor(255, 0, 0));
    }
    MenuItemDescription item;
    item.caption = "Imagen";
    item.hasImageList = true;
    item.image = icon;
    const QImage enabled = Paint(QSize(200, 30), [&](QPainter& p, QRect r) {
        DrawMenuItemWithHint(item, p, r, QColor(), false);
    });
    // The image is drawn at (4, 2), so the red square at offset 2 appears at (7, 5); the magenta
    // corner colour counts as transparent, so the column shows through at (4, 2).
    EXPECT_TRUE(PixelIs(enabled, 4 + 3, 2 + 3, qRgb(255, 0, 0)));
    EXPECT_TRUE(PixelIs(enabled, 4, 2, kStrip));
    item.enabled = false;
    const QImage disabled = Paint(QSize(200, 30), [&](QPainter& p, QRect r) {
        DrawMenuItemWithHint(item, p, r, QColor(), false);
    });
    // Disabled, pure red becomes grey 76, which is 0.299 × 255 rounded, the same red weight used
    // for the greyed check.
    EXPECT_TRUE(PixelIs(disabled, 4 + 3, 2 + 3, qRgb(76, 76, 76)));
}

TEST_F(MenuTest, SeparatorLinesAndColumn) {
    MenuItemDescription separator;
    separator.hasImageList = true;
    EXPECT_EQ(MeasureMenuSeparatorWithHint(separator, TestFont()), QSize(10, 4));
    const QImage image = Paint(
        QSize(100, 8), [&](QPainter& p, QRect r) { DrawMenuSeparatorWithHint(separator, p, r); });
    const QRgb menu = GetSkinMenuColor().rgb();
    // Without a hint, the separator draws kLineGrey two rows above the bottom and kLightLine on
    // the last row, menu colour above them, and still draws the column because hasImageList is
    // set.
    EXPECT_TRUE(PixelIs(image, 60, 6, kLineGrey));  // bottom - 2
    EXPECT_TRUE(PixelIs(image, 60, 7, kLightLine)); // bottom - 1
    EXPECT_TRUE(PixelIs(image, 60, 2, menu));
    EXPECT_TRUE(PixelIs(image, 5, 2, kStrip));
    EXPECT_TRUE(PixelIs(image, 25, 2, kLineGrey));
}

TEST_F(MenuTest, SeparatorWithHintIsBoldText) {
    MenuItemDescription separator;
    separator.hint = "Acciones";
    QFont bold = TestFont();
    bold.setBold(true);
    const QSize text = QFontMetrics(bold).size(Qt::TextShowMnemonic, "Acciones");
    // A separator with a hint measures its text in bold, plus 14 in width and 8 in height.
    EXPECT_EQ(MeasureMenuSeparatorWithHint(separator, TestFont()),
              QSize(text.width() + 14, text.height() + 8));
    const QImage image = Paint(QSize(150, text.height() + 8), [&](QPainter& p, QRect r) {
        DrawMenuSeparatorWithHint(separator, p, r);
    });
    bool blue = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 4; x < 4 + text.width(); ++x)
            blue = blue || Near(image.pixel(x, y), qRgb(0x00, 0x15, 0x6E), 10);
    EXPECT_TRUE(blue);
    // With a hint there is no image column.
    EXPECT_FALSE(PixelIs(image, 1, 2, kStrip));
}

// Reaches the option QMenu builds for an action.
class ProbeMenu : public THintMenu {
public:
    using THintMenu::initStyleOption;
};

TEST_F(MenuTest, StyleMeasuresAndDrawsTheMenusActions) {
    ProbeMenu menu;
    QAction* open = menu.addAction("Abrir");
    open->setStatusTip("Abre el vehículo seleccionado en una ventana propia");
    QAction* quiet = menu.addAction("Callar");
    quiet->setStatusTip("~sin pista");
    menu.addSeparator();
    menu.setDefaultAction(open);

    QStyleOptionMenuItem option;
    menu.ensurePolished();
    // Polishing first applies the style, so the option carries the font and state the menu will
    // really paint with.
    menu.initStyleOption(&option, open);
    MenuItemDescription expected;
    expected.caption = "Abrir";
    expected.hint = open->statusTip();
    expected.isDefault = true;
    // The style's size for the default action equals MeasureMenuItemWithHint built from the
    // action's text and status tip with isDefault set, in the option's font.
    EXPECT_EQ(menu.style()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(), &menu),
              MeasureMenuItemWithHint(expected, option.font));

    // The status tip starting with '~' sizes the action like an item without a hint.
    menu.initStyleOption(&option, quiet);
    MenuItemDescription plain;
    plain.caption = "Callar";
    EXPECT_EQ(menu.style()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(), &menu),
              MeasureMenuItemWithHint(plain, option.font));

    // The whole menu painted: the first item's hint makes it taller than the second.
    const QImage shot = menu.grab().toImage();
    EXPECT_GT(menu.actionGeometry(open).height(), menu.actionGeometry(quiet).height());
    const QRect quietRect = menu.actionGeometry(quiet);
    // A point near the right end of the quiet item's centre row shows the skin menu colour, the
    // unselected background.
    EXPECT_TRUE(
        PixelIs(shot, quietRect.right() - 3, quietRect.center().y(), GetSkinMenuColor().rgb()));
}

TEST_F(MenuTest, PlainMenusGetTheStyleWithTheirSubmenus) {
    QMenu menu;
    QMenu* sub = menu.addMenu("Más");
    QAction* item = menu.addAction("Uno");
    item->setStatusTip("Una pista");
    // UseMenuWithHints puts HintMenuStyle on the menu; the submenu has it only after aboutToShow
    // has been emitted.
    UseMenuWithHints(&menu);
    EXPECT_EQ(menu.style(), HintMenuStyle::instance());
    emit menu.aboutToShow();
    EXPECT_EQ(sub->style(), HintMenuStyle::instance());
    // Found by its text while measuring, the action's hint counts.
    MenuItemDescription expected;
    expected.caption = "Uno";
    expected.hint = "Una pista";
    // The height of the action matches an item built from its text and status tip, which shows the
    // hint was found through the action's text.
    EXPECT_EQ(menu.actionGeometry(item).height(),
              MeasureMenuItemWithHint(expected, menu.font()).height());

    // The submenu's entry shows its arrow at the right end of its line.
    sub->addAction("Dentro");
    const QRect entry = menu.actionGeometry(sub->menuAction());
    const QImage shot = menu.grab().toImage();
    int blue = 0;
    // Blue pixels are counted over the entry's full height, in the rightmost kSubmenuArrowWidth +
    // 1 columns.
    for (int y = entry.top(); y <= entry.bottom(); ++y)
        for (int x = entry.right() - kSubmenuArrowWidth; x <= entry.right(); ++x)
            blue += Near(shot.pixel(x, y), qRgb(0x00, 0x15, 0x6E), 10) ? 1 : 0;
    EXPECT_GE(blue, 15);
}

} // namespace
