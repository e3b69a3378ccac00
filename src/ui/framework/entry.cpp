// The Windows entry point: everything is in the application object.
#include <windows.h>

#include "ui/framework/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return halvint::RunApplication(); }
