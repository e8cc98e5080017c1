/*
 * The few C library functions the compiler may call from driver code. A kernel driver has no
 * C runtime to import, so the driver file carries its own: plain byte loops, built so that the
 * compiler does not turn them back into calls to themselves.
 */
#include <stddef.h>

void* memset(void* destination, int value, size_t count) {
    unsigned char* out = (unsigned char*)destination;
    while (count-- != 0) *out++ = (unsigned char)value;
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* out = (unsigned char*)destination;
    const unsigned char* in = (const unsigned char*)source;
    while (count-- != 0) *out++ = *in++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* out = (unsigned char*)destination;
    const unsigned char* in = (const unsigned char*)source;
    if (out < in) {
        while (count-- != 0) *out++ = *in++;
    } else {
        while (count-- != 0) out[count] = in[count];
    }
    return destination;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}
