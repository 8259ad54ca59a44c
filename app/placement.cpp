#include "app/placement.h"

Placement PlaceWindow(int X, int Y, int cx, int W, int H, const CRect& work)
{
    Placement p;
    if (X < 0 || Y < 0)
        return p;
    if (X + W < work.Width() && Y + H < work.Height()) {
        p.move = true;
        p.x = X;
        p.y = Y;
    }
    if (cx >= 0 && X + cx < work.right) {
        p.resize = true;
        p.cx = cx;
    }
    return p;
}
