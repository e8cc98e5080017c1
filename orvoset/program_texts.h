#pragma once
// Messages for an ADAPTER.INI without IRQ or without I/O choices: the program holds these
// two itself, not in its string table.

extern const char* const kNoIrqChoicesText;
extern const char* const kNoIoChoicesText;
