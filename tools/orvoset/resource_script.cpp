// orvoset-rc: writes the Windows program's resource script from the utility's resources as
// data, so that the terminal and the Windows program show the same dialogs and texts.
//
//   orvoset-rc DIR     writes DIR/orvoset.rc (UTF-8, code page 65001 for windres) and
//                      DIR/orvoset.ico (icon 128)
//
// The script holds dialogs 100 and 102 (every control with its id, class, text, place and
// styles, in tab order), the string table, icon 128 and the version resource, all Japanese
// (language 0x0411).

#include "orvoset/resource_ids.h"
#include "orvoset/resources.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvo::mfc::ControlClass;
using orvo::mfc::ControlTemplate;
using orvo::mfc::DialogTemplate;

// Text as a resource-compiler string literal.
std::string quoted(std::string_view text) {
    // Resource-compiler strings escape a double quote by doubling it rather than with a backslash,
    // so the text a"b becomes "a""b". Backslash, CR, LF and tab become C-style escapes, and every
    // other byte, including UTF-8 sequences, is copied unchanged.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\"\""; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// Always writes eight upper-case hex digits, so 0x50000000 gives "0x50000000"; the 11 characters
// with the terminator fit the 16-byte buffer.
std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

const char* class_name(ControlClass cls) {
    switch (cls) {
    case ControlClass::Button: return "\"Button\"";
    case ControlClass::Static: return "\"Static\"";
    case ControlClass::Edit: return "\"Edit\"";
    case ControlClass::ComboBox: return "\"ComboBox\"";
    }
    // Reached only for a value outside the four listed enumerators, which is then written as a
    // Static control.
    return "\"Static\"";
}

// Writes one DIALOGEX block whose CONTROL lines follow the order of dialog.controls, so that order
// becomes the dialog's tab order.
void write_dialog(std::ostream& out, const DialogTemplate& dialog) {
    out << dialog.id << " DIALOGEX 0, 0, " << dialog.cx << ", " << dialog.cy << "\n"
        << "STYLE " << hex(dialog.style) << "\n"
        << "EXSTYLE " << hex(dialog.ex_style) << "\n"
        << "CAPTION " << quoted(dialog.caption) << "\n"
        << "FONT " << dialog.font.points << ", " << quoted(dialog.font.face) << "\n"
        << "BEGIN\n";
    for (const ControlTemplate& control : dialog.controls) {
        // WS_CHILD and WS_VISIBLE are added here, so every control in the script is a visible
        // child whatever style it has stored.
        const DWORD style = control.style | WS_CHILD | WS_VISIBLE;
        // An icon static names its icon resource where other controls have their text.
        const std::string text = control.icon ? std::to_string(control.icon) : quoted(control.text);
        // CONTROL fields go in this order: text or icon id, control id, class, style, x, y, cx,
        // cy, extended style.
        out << "    CONTROL " << text << ", " << control.id << ", " << class_name(control.cls) << ", "
            << hex(style) << ", " << control.x << ", " << control.y << ", " << control.cx << ", "
            << control.cy << ", " << hex(control.ex_style) << "\n";
    }
    out << "END\n\n";
}

// Returns the text of the first entry whose id matches, or an empty string when there is none, so
// a missing IDS_VERSION gives version 0, 0 below.
const char* find(const orvo::mfc::ResourceModule& module, UINT id) {
    for (const auto& entry : module.strings)
        if (entry.id == id) return entry.text;
    return "";
}

// "Ver.0.252NT (990630)" gives 0 and 252.
std::pair<int, int> version_numbers(const std::string& version) {
    int major = 0, minor = 0;
    // Fields that sscanf cannot match stay 0, so "Ver.1" gives 1 and 0, and text without the
    // "Ver." prefix gives 0 and 0.
    std::sscanf(version.c_str(), "Ver.%d.%d", &major, &minor);
    return {major, minor};
}

void write_version(std::ostream& out, const orvo::mfc::ResourceModule& module) {
    const std::string version = find(module, IDS_VERSION);
    const auto [major, minor] = version_numbers(version);
    // For the example above this gives "0, 252, 0, 0", which is used for both FILEVERSION and
    // PRODUCTVERSION.
    const std::string numbers = std::to_string(major) + ", " + std::to_string(minor) + ", 0, 0";
    // The block name "041104B0" is language 0x0411 followed by code page 0x04B0, which is 1200; it
    // must match the Translation value 0x411, 1200 written below.
    out << "1 VERSIONINFO\n"
        << "FILEVERSION " << numbers << "\nPRODUCTVERSION " << numbers << "\n"
        << "FILEFLAGSMASK 0x3F\nFILEFLAGS 0x0\n"
        << "FILEOS 0x40004\n"   // VOS_NT_WINDOWS32
        << "FILETYPE 0x1\n"     // VFT_APP
        << "FILESUBTYPE 0x0\n"
        << "BEGIN\n"
        << "    BLOCK \"StringFileInfo\"\n    BEGIN\n        BLOCK \"041104B0\"\n        BEGIN\n"
        << "            VALUE \"FileDescription\", " << quoted(find(module, IDS_ABOUT_UTILITY)) << "\n"
        << "            VALUE \"FileVersion\", " << quoted(version) << "\n"
        << "            VALUE \"InternalName\", \"ORVOSET\"\n"
        << "            VALUE \"OriginalFilename\", \"ORVOSET.EXE\"\n"
        << "            VALUE \"ProductName\", " << quoted(find(module, IDS_ABOUT_CARD)) << "\n"
        << "            VALUE \"ProductVersion\", " << quoted(version) << "\n"
        << "        END\n    END\n"
        << "    BLOCK \"VarFileInfo\"\n    BEGIN\n        VALUE \"Translation\", 0x411, 1200\n    END\n"
        << "END\n";
}

// Icon 128: the card, 32 x 32 pixels in the 16 standard colours. Each character picks a
// colour of kPalette; '.' is transparent.
constexpr const char* kIconPixels[32] = {
    "................................", "................................",
    "................................", "...##########################...",
    "...#kkkkkkkkkkkkkkkkkkkkkkkk#...", "...#k.k.k.k.k.k.k.k.k.k.k.k.#...",
    "...#kkkkkkkkkkkkkkkkkkkkkkkk#...", "...#wwwwwwwwwwwwwwwwwwwwwwww#...",
    "...#wggggggggggggggggggggggg#...", "...#wgbbbbbbbbbbbbbbbbbbbbbg#...",
    "...#wgbwwwbwwbbwbwbwwwbwwwbg#...", "...#wgbwbwbwbwbwbwbwbwbwbwbg#...",
    "...#wgbwbwbwwbbwbwbwwwbwwwbg#...", "...#wgbwbwbwbwbbwbbwbwbwbwbg#...",
    "...#wgbwwwbwbwbbwbbwwwbwwwbg#...", "...#wgbbbbbbbbbbbbbbbbbbbbbg#...",
    "...#wggggggggggggggggggggggg#...", "...#wgrrrrrrgggggggggggggggg#...",
    "...#wgrrrrrrgggggggggggggggg#...", "...#wggggggggggggggggggggggg#...",
    "...#wggggggggggggggggggggggg#...", "...#wggggggggggggggggggggggg#...",
    "...#wggggggggggggggggggggggg#...", "...#wggggggggggggggggggggggg#...",
    "...#wggggggggggggggggggggggg#...", "...#wggggggggggggggggggggggg#...",
    "...#wggggggggggggggggggggggg#...", "...##########################...",
    "................................", "................................",
    "................................", "................................",
};
// Channels are stored blue, green, red, the order in which icon_file writes each 4-byte
// colour-table entry.
struct PaletteEntry {
    char key;
    std::uint8_t blue, green, red;
};
// An entry's position here is its 4-bit colour index in the icon, so '.' is index 0 and 'w' is
// index 15.
constexpr PaletteEntry kPalette[16] = {
    {'.', 0, 0, 0},       {'r', 0, 0, 0x80},    {'G', 0, 0x80, 0},    {'y', 0, 0x80, 0x80},
    {'b', 0x80, 0, 0},    {'m', 0x80, 0, 0x80}, {'c', 0x80, 0x80, 0}, {'g', 0xC0, 0xC0, 0xC0},
    {'k', 0x80, 0x80, 0x80}, {'R', 0, 0, 0xFF}, {'L', 0, 0xFF, 0},    {'Y', 0, 0xFF, 0xFF},
    {'B', 0xFF, 0, 0},    {'M', 0xFF, 0, 0xFF}, {'C', 0xFF, 0xFF, 0}, {'w', 0xFF, 0xFF, 0xFF},
};

// Both '#' and any key missing from kPalette map to index 0, which is black. A '.' also gives 0,
// but the mask makes those pixels transparent.
int colour_index(char key) {
    if (key == '#') return 0; // black outline
    for (int i = 0; i < 16; ++i)
        if (kPalette[i].key == key) return i;
    return 0;
}

// Little-endian: 0x1234 is pushed as 0x34, then 0x12.
void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
// Writes the low 16 bits first, so the 32-bit value is also little-endian.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// An icon file with one 32 x 32 image, 4 bits a pixel, as Windows NT 4.0 shows icons.
std::vector<std::uint8_t> icon_file() {
    constexpr int kSize = 32;
    std::vector<std::uint8_t> image;
    put32(image, 40);            // BITMAPINFOHEADER
    put32(image, kSize);
    // The height is doubled because the colour bitmap and the mask are stacked in one image.
    put32(image, kSize * 2);     // colour bits and mask
    put16(image, 1);
    put16(image, 4);
    // Compression, image size, the two resolutions, colours used and important colours are all
    // written as zero.
    for (int i = 0; i < 6; ++i) put32(image, 0);
    for (const PaletteEntry& colour : kPalette) {
        image.push_back(colour.blue);
        image.push_back(colour.green);
        image.push_back(colour.red);
        image.push_back(0);
    }
    // Rows run from 31 down to 0 because the bitmap is stored bottom-up. Each byte holds the left
    // pixel in its high nibble, and a 16-byte row already meets the 4-byte row alignment.
    for (int row = kSize - 1; row >= 0; --row) // bottom-up, two pixels a byte
        for (int x = 0; x < kSize; x += 2)
            image.push_back(static_cast<std::uint8_t>(colour_index(kIconPixels[row][x]) << 4 |
                                                      colour_index(kIconPixels[row][x + 1])));
    // Each row is 4 bytes, with the leftmost pixel in bit 0x80. The whole image is 40 + 64 + 512 +
    // 128 = 744 bytes.
    for (int row = kSize - 1; row >= 0; --row) // the mask: a set bit is transparent
        for (int x = 0; x < kSize; x += 8) {
            std::uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (kIconPixels[row][x + bit] == '.') bits |= static_cast<std::uint8_t>(0x80 >> bit);
            image.push_back(bits);
        }

    std::vector<std::uint8_t> file;
    put16(file, 0);
    put16(file, 1); // an icon
    put16(file, 1); // one image
    // The directory entry holds width, height, a colour count of 16 and a reserved 0 byte.
    file.push_back(kSize);
    file.push_back(kSize);
    file.push_back(16);
    file.push_back(0);
    // Plane count 1 and bit count 4, matching the bitmap header.
    put16(file, 1);
    put16(file, 4);
    put32(file, static_cast<std::uint32_t>(image.size()));
    // The image starts after the 6-byte icon header and the single 16-byte directory entry, which
    // is 22 bytes.
    put32(file, 22);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

} // namespace

// Returns 2 on a wrong argument count, 1 if either file could not be written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvoset-rc DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    const orvo::mfc::ResourceModule& module = OrvosetResources();

    std::ostringstream script;
    script << "// Made by orvoset-rc from the utility's resources (orvoset/); not edited by hand.\n"
           << "#pragma code_page(65001)\n"
           << "LANGUAGE 0x11, 0x1\n\n"
           << IDR_MAINFRAME << " ICON \"orvoset.ico\"\n\n";
    for (const DialogTemplate& dialog : module.dialogs) write_dialog(script, dialog);
    script << "STRINGTABLE\nBEGIN\n";
    for (const auto& entry : module.strings) script << "    " << entry.id << ", " << quoted(entry.text) << "\n";
    script << "END\n\n";
    write_version(script, module);

    // Binary mode keeps "\n" line ends as they are and writes the UTF-8 bytes unchanged.
    std::ofstream rc(dir + "/orvoset.rc", std::ios::binary);
    rc << script.str();
    const std::vector<std::uint8_t> icon = icon_file();
    std::ofstream ico(dir + "/orvoset.ico", std::ios::binary);
    ico.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
    // Both streams are checked only after both writes, so a failed open, which leaves a stream in
    // the fail state, is also reported here.
    if (!rc || !ico) {
        std::cerr << "orvoset-rc: cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
