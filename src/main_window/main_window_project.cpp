// "Load Project".
#include "main_window.h"

void MainWindow::loadProject()
{
}
