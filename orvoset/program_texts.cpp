// The two texts the program holds itself, outside the string table: in the ANSI code page of
// the build (UTF-8 on the simulated PC; code page 932 in the Windows build, which compiles
// this file with that execution character set).

#include "orvoset/program_texts.h"

const char* const kNoIrqChoicesText =
    " 情報ファイル(adapter.ini)が正しくありません！\n(IRQ情報なし)\n\n\t処理を終了します。";
const char* const kNoIoChoicesText =
    " 情報ファイル(adapter.ini)が正しくありません！\n(I/O情報なし)\n\n\t処理を終了します。";
