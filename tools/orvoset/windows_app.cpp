// orvoset.exe: the utility's one application object; the framework's WinMain runs it.

#include "orvoset/resource_app.h"

CResourceApp theApp;
