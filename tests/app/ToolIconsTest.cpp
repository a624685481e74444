// Tool pictures are drawn when first shown, at the size and in the state asked for.
#include "app/ui/ToolIcons.h"
#include "platform/CommandIds.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The strongest opacity of any pixel: 0 for an empty picture.
int MaxAlpha(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}

} // namespace

TEST(ToolIcons, DrawnAtEachSizeAskedAndFadedWhenDisabled) {
    const QIcon icon = app::ToolIcon(platform::ids::ID_FILE_NEW);
    ASSERT_FALSE(icon.isNull());
    for (int side : {16, 24, 40, 48}) {
        const QPixmap normal = icon.pixmap(QSize(side, side));
        EXPECT_EQ(normal.size(), QSize(side, side)) << side;
        EXPECT_EQ(MaxAlpha(normal), 255) << side;
        const QPixmap disabled = icon.pixmap(QSize(side, side), QIcon::Disabled);
        EXPECT_EQ(disabled.size(), QSize(side, side)) << side;
        EXPECT_GT(MaxAlpha(disabled), 0) << side;
        EXPECT_LT(MaxAlpha(disabled), 192) << side;
    }
    // A copy draws the same picture.
    const QIcon copy = icon;
    EXPECT_EQ(copy.pixmap(QSize(24, 24)).toImage(), icon.pixmap(QSize(24, 24)).toImage());
    EXPECT_TRUE(app::ToolIcon(0xFFFF).isNull());
}
