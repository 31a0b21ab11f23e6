/*
 * Opens the simulator's window, with its server on the default port, and runs the event loop until
 * the application quits.
 */
#include "framework/components/FileVersionScanner.h"
#include "simulator/ExceptionRoute.h"
#include "simulator/QuorvitaneSimulatorUnit1.h"

int main(int argc, char **argv)
{
    QUORVITANE_REGISTER_FILE_VERSION();
    TSimulatorApplication application(argc, argv);
    TForm1 form1;
    form1.show();
    return application.exec();
}
