#include "window_font.h"

#include <QApplication>
#include <QStringList>

namespace window_font {

namespace {

const char kFamily[] = "Segoe UI";

// Where "Segoe UI" is missing, the first of these that is installed: sans families about
// as wide, so fixed-size buttons such as "View Code" still hold their captions. Without
// them the font matcher picks any family, often a much wider one.
const char *const kStandIns[] = {
    "Selawik",                // made to Segoe UI's metrics
    "Noto Sans",
    "Open Sans",
    "Liberation Sans",
    "Arimo",
    "DejaVu Sans Condensed",  // in every Debian install; plain DejaVu Sans is wider
};

}  // namespace

QFont font()
{
    return QFont(QString::fromLatin1(kFamily), 10);
}

void useEverywhere()
{
    QStringList standIns;
    for (const char *family : kStandIns)
        standIns << QString::fromLatin1(family);
    QFont::insertSubstitutions(QString::fromLatin1(kFamily), standIns);
    // A widget whose style sheet is replaced (every theme and toggle press does that to the
    // tree, the editor and the buttons) gets the application's font back, not its parent's:
    // with the window font as the application's, restyled widgets keep it.
    QApplication::setFont(font());
}

}  // namespace window_font
