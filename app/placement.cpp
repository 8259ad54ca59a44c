#include "app/placement.h"

#include <cstdint>

Placement PlaceWindow(int X, int Y, int cx, int W, int H, const CRect& work, int minCx)
{
    Placement p;
    if (X < 0 || Y < 0)
        return p;
    // In 64 bits: stored values near the top of the range (a damaged settings
    // file) must fail the tests, not wrap round and pass them.
    const int64_t x = X, y = Y;
    if (x + W < work.Width() && y + H < work.Height()) {
        p.move = true;
        p.x = X;
        p.y = Y;
    }
    if (cx >= 0 && cx >= minCx && x + cx < work.right) {
        p.resize = true;
        p.cx = cx;
    }
    return p;
}
