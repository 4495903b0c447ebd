#pragma once
// The application object of the window benchmarks: on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another, so they run without a display.

#include <QApplication>

#include <memory>

namespace bench {

inline std::unique_ptr<QApplication> makeOffscreenApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "nuvrel-bench";
    static char *argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace bench
