#include "fixed_width_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

bool isFixedWidth(const QFont &font)
{
    return QFontInfo(font).fixedPitch();
}

}  // namespace

QFont fixedWidthFont(qreal pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!isFixedWidth(font)) {
        // The generic name first (the font configuration's choice), then any installed family
        // the font database knows to be fixed-width.
        QFont generic(QStringLiteral("monospace"));
        generic.setStyleHint(QFont::TypeWriter);
        if (isFixedWidth(generic)) {
            // By the family the name stands for: the generic name alone can match otherwise
            // once it is resolved against a widget's inherited font.
            font = QFont(QFontInfo(generic).family());
        } else {
            const QFontDatabase database;
            for (const QString &family : database.families()) {
                if (database.isFixedPitch(family)) {
                    font = QFont(family);
                    break;
                }
            }
        }
    }
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(pointSize);
    return font;
}
