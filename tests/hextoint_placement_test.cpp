// The two pure rules: hexadecimal text to integer, and where the window goes.
#include "app/placement.h"
#include "protocol/hextoint.h"

#include <gtest/gtest.h>

struct HexCase {
    const char* text;
    int32_t value;
};

TEST(HexToInt, ConvertsLeadingHexDigits)
{
    const HexCase cases[] = {
        {"0", 0},
        {"7FF", 0x7FF},
        {"7ff", 0x7FF},
        {"  7FF\t\r\n", 0x7FF},
        {"\v\f1a", 0x1A},
        {"0x100", 0}, // reading stops at the x
        {"", 0},
        {"   ", 0},
        {"ffffffff", -1},  // eight F digits keep the low 32 bits
        {"1ffffffff", -1}, // more than eight: still the low 32 bits
        {"123456789", 0x23456789},
        {"12 34", 0x12}, // an inner blank ends the number
        {"12G4", 0x12},
        {"-5", 0}, // no sign: not a hex digit first
        {"G1", 0},
        {"xyz", 0},
        {"0d", 0x0D},
    };
    for (const HexCase& c : cases)
        EXPECT_EQ(HexTextToInt(c.text), c.value) << '"' << c.text << '"';
}

struct PlaceCase {
    const char* what;
    int X, Y, cx, W, H;
    CRect work;
    bool move;
    bool resize;
    int cx_out;
    int minCx = 0;
};

TEST(Placement, FollowsTheStoredValuesOnlyWhereTheyFit)
{
    const CRect screen{0, 0, 1280, 1024};
    const PlaceCase cases[] = {
        {"nothing stored", -1, -1, -1, 600, 400, screen, false, false, 0},
        {"fits: moved, width kept", 100, 50, -1, 600, 400, screen, true, false, 0},
        {"fits: moved and resized", 100, 50, 700, 600, 400, screen, true, true, 700},
        {"as wide as the work area: not moved", 0, 0, -1, 1280, 400, screen, false, false, 0},
        {"too far right: neither", 2000, 0, 500, 600, 400, screen, false, false, 0},
        {"Y negative: nothing, whatever cx", 100, -1, 500, 600, 400, screen, false, false, 0},
        {"X negative: nothing", -5, 10, 500, 600, 400, screen, false, false, 0},
        {"too low: not moved, still resized", 10, 700, 500, 600, 400, screen, false, true, 500},
        {"cx 0, no smallest width: width set to 0", 10, 10, 0, 600, 400, screen, true, true, 0},
        // Below the window's smallest width: the window keeps its own.
        {"cx 1 below the smallest 120: not resized", 10, 10, 1, 600, 400, screen, true, false, 0, 120},
        {"cx 0 below the smallest 120: not resized", 10, 10, 0, 600, 400, screen, true, false, 0, 120},
        {"cx 119 below the smallest 120: not resized", 10, 10, 119, 600, 400, screen, true, false, 0, 120},
        {"cx at the smallest: resized", 10, 10, 120, 600, 400, screen, true, true, 120, 120},
        // A work area that starts right of the screen's edge: the move test uses
        // its width, the resize test its right edge.
        {"offset work area", 300, 0, 900, 600, 400, CRect{200, 0, 1280, 1024}, true, true, 900},
        {"offset work area, resize edge", 300, 0, 1000, 600, 400, CRect{200, 0, 1280, 1024}, true, false, 0},
        // The exact edges: strictly less than the width, height and right edge.
        {"one pixel short of the right: moved", 679, 0, -1, 600, 400, screen, true, false, 0},
        {"touching the right: not moved", 680, 0, -1, 600, 400, screen, false, false, 0},
        {"one pixel short of the bottom: moved", 0, 623, -1, 600, 400, screen, true, false, 0},
        {"touching the bottom: not moved", 0, 624, -1, 600, 400, screen, false, false, 0},
        {"width ends one short of the edge: resized", 100, 0, 1179, 600, 400, screen, true, true, 1179},
        {"width ends on the edge: not resized", 100, 0, 1180, 600, 400, screen, true, false, 0},
        // A damaged settings file: values near 2^31 must not wrap round into the work area.
        {"X near 2^31: neither", 2147483600, 0, 500, 600, 400, screen, false, false, 0},
        {"Y near 2^31: not moved", 0, 2147483600, -1, 600, 400, screen, false, false, 0},
        {"X = INT_MAX: neither", 2147483647, 2147483647, 2147483647, 600, 400, screen, false, false, 0},
        {"cx = INT_MAX: not resized", 10, 10, 2147483647, 600, 400, screen, true, false, 0},
    };
    for (const PlaceCase& c : cases) {
        const Placement p = PlaceWindow(c.X, c.Y, c.cx, c.W, c.H, c.work, c.minCx);
        EXPECT_EQ(p.move, c.move) << c.what;
        if (p.move) {
            EXPECT_EQ(p.x, c.X) << c.what;
            EXPECT_EQ(p.y, c.Y) << c.what;
        }
        EXPECT_EQ(p.resize, c.resize) << c.what;
        if (p.resize) {
            EXPECT_EQ(p.cx, c.cx_out) << c.what;
        }
    }
}
