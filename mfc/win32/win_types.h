#pragma once
// The window system's types in the Windows build: the platform's own headers, and the two
// small classes of the framework made from them.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

class CPoint : public POINT {
  public:
    CPoint() : POINT{0, 0} {}
    CPoint(LONG x_, LONG y_) : POINT{x_, y_} {}
};

class CRect : public RECT {
  public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
};
