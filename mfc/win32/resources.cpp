// Strings from the program's string table resource (UTF-16), in the ANSI code page.

#include "mfc/cstring.h"

#include <string>

BOOL CString::LoadStringA(UINT id) {
    // LoadStringA cuts a string to the buffer; a result that fills it may have been cut.
    for (int size = 256;; size *= 2) {
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const int length = ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer.data(), size);
        if (length < size - 1 || size >= (1 << 16)) {
            buffer.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            m_Text = std::move(buffer);
            return length > 0;
        }
    }
}
