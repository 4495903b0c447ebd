// The compare window's difference marks against the theme table: on every theme's field the
// marked lines stay readable and the marks stay visible.

#include "code_windows/differences_view.h"
#include "main_window/themes.h"

#include <QColor>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// Contrast ratio of two opaque colours, as WCAG defines it (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
               + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blend(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a),
                            over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

}  // namespace

class TestDifferenceColours : public QObject {
    Q_OBJECT
private slots:
    void readableOnEveryTheme();
};

// On every theme's field, and on plain light and dark ones, the text on a mark keeps 70% of
// its contrast with the field (WCAG's ratio), or at least 4.5:1, and the mark's tint stands
// out from the field.
void TestDifferenceColours::readableOnEveryTheme()
{
    QVector<QPair<QString, QPair<QColor, QColor>>> fields = {
        {QStringLiteral("plain light"), {QColor(Qt::white), QColor(Qt::black)}},
        {QStringLiteral("plain dark"), {QColor(0x1E, 0x1E, 0x1E), QColor(Qt::white)}},
    };
    const QRegularExpression declarations(
        QStringLiteral("background-color: (#[0-9A-Fa-f]{6}); color: (#[0-9A-Fa-f]{6});"));
    for (int i = 0; i < themes::themeCount(); ++i) {
        const themes::Theme &theme = themes::themeAt(i);
        const QRegularExpressionMatch m = declarations.match(theme.editor);
        if (m.hasMatch())
            fields.append({theme.name, {QColor(m.captured(1)), QColor(m.captured(2))}});
    }
    QVERIFY(fields.size() > 10);
    for (const auto &field : fields) {
        for (auto kind : {analysis::LineChangeKind::Added, analysis::LineChangeKind::Removed,
                          analysis::LineChangeKind::Changed}) {
            const QColor background = blend(differenceMarkColour(kind), field.second.first);
            const double unmarked = contrast(field.second.first, field.second.second);
            const double ratio = contrast(background, field.second.second);
            QVERIFY2(ratio >= std::min(4.5, 0.7 * unmarked),
                     qPrintable(QStringLiteral("%1, kind %2: %3 of %4")
                                    .arg(field.first)
                                    .arg(int(kind))
                                    .arg(ratio)
                                    .arg(unmarked)));
            const QColor &plain = field.second.first;
            const double distance = std::hypot(background.red() - plain.red(),
                                               background.green() - plain.green(),
                                               background.blue() - plain.blue());
            QVERIFY2(distance >= 20, qPrintable(field.first));
        }
    }
}

QTEST_MAIN(TestDifferenceColours)
#include "test_difference_colours.moc"
