#pragma once
// The Windows build: the utility calls the platform's own API. This folder comes first on the
// quoted include path of that build, so every winapi/ header the utility names is this one.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
