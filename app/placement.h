// Where the main window goes at start-up, from the stored X, Y and cx.
#pragma once

#include "platform/afx.h"

struct Placement {
    bool move = false; // move the top-left corner to (x, y)
    int x = 0;
    int y = 0;
    bool resize = false; // set the outer width to cx (height unchanged)
    int cx = 0;
};

// X, Y, cx: stored values (-1 when missing); W, H: the window's outer size as
// created; work: the work area; minCx: the smallest outer width the window
// takes. A negative X or Y leaves the window alone. The move test compares with
// the work area's width and height, the resize test with its right edge's
// coordinate: they differ when the work area does not start at the screen's
// left edge. A stored width below the window's smallest is no width the user
// gave it (a damaged or hand-edited file): the window keeps its own.
//   X=100 Y=50 cx=-1, W=600 H=400, work 0..1280 x 0..1024 -> move to (100,50), no resize
//   X=0 Y=0, W=1024, work width 1024                      -> no move (X+W not < width)
//   X=2000 Y=0 cx=500, work 0..1280                       -> neither
//   X=10 Y=10 cx=1, minCx=120                             -> moved, not resized
Placement PlaceWindow(int X, int Y, int cx, int W, int H, const CRect& work, int minCx = 0);
