// volatile-value.exe KEY NAME TYPE HEX: writes one value under HKEY_LOCAL_MACHINE\KEY, creating
// the key volatile, as Windows' start-up keeps HARDWARE\DESCRIPTION. The tests use it to give
// a Wine prefix the resources the PCMCIA support assigned at this boot ("PCMCIA PCCARDs"),
// which registry editors cannot write there: a child of a volatile key must be volatile.
//
//   volatile-value.exe "HARDWARE\DESCRIPTION\System\PCMCIA PCCARDs" orvont 9 0800000000...
//
// TYPE is the value type in decimal, HEX the value's bytes. Exit status 0 when written.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool parse_hex(const char* text, std::vector<BYTE>& bytes) {
    const std::string digits(text);
    if (digits.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
        if (*end != '\0') return false;
        bytes.push_back(static_cast<BYTE>(value));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<BYTE> bytes;
    if (argc != 5 || !parse_hex(argv[4], bytes)) {
        std::fprintf(stderr, "usage: volatile-value KEY NAME TYPE HEX\n");
        return 2;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[1], 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, &disposition);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "volatile-value: cannot create %s (error %ld)\n", argv[1], status);
        return 1;
    }
    status = RegSetValueExA(key, argv[2], 0, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)), bytes.data(),
                            static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "volatile-value: cannot write %s (error %ld)\n", argv[2], status);
        return 1;
    }
    return 0;
}
