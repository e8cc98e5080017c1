#pragma once
// The utility's resources as data: dialogs 100 and 102, the string table and icon 128. The
// program on the simulated PC hands them to the framework; the Windows build makes its
// resource script from them.

#include "mfc/resources.h"

const orvo::mfc::ResourceModule& OrvosetResources();

// The parts of the module, each in its own file.
std::span<const orvo::mfc::StringResource> OrvosetStringTable();
std::span<const orvo::mfc::DialogTemplate> OrvosetDialogTemplates();
