#pragma once
#include "winapi/win32.h" // the platform's own API in the Windows build
