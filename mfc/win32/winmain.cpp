// The program's entry point in the Windows build: the framework runs the application object.

#include "mfc/app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return AfxWinMain(path);
}
