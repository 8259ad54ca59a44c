// Top-level windows that stay on the screen, for the dialogs of the window
// layer and for the plain Qt windows beside them.
#pragma once

#include <QRect>

class QWidget;

namespace platform {

// Keeps a top-level window inside the work area of the screen it is on: when it
// is shown, and again when its frame becomes known (a window manager frames a
// window only once it is mapped), it shrinks to the work area if larger, within
// its minimum size, and then moves into it. A window the user moves or resizes
// later stays where the user puts it. A window whose content `scrolls` may be
// made smaller than its minimum (or fixed) size to fit, down to the work area.
void KeepOnScreen(QWidget* window, bool scrolls = false);
// An outer width or height (-1: as it is) for a window not shown yet, applied
// again once its frame is known; keeps it on screen as KeepOnScreen does.
void WantOuterSize(QWidget* window, int cx, int cy);
// A plain Qt window's place kept in the settings, in `section`: "X" and "Y"
// (the frame's position), "Width" and "Height" (the inside), "Maximized".
// Restored only where some of it can be seen (a screen may have gone since),
// and a size below the window's smallest is none the user gave it: the default
// stays. Maximised, the place it had before stays stored.
void RestoreWindowPlace(QWidget* window, const char* section);
void SaveWindowPlace(const QWidget* window, const char* section);
// A top-level window's outer rectangle, its frame as the window system knows
// it now (the widget's own record of its frame can be out of date).
QRect FrameGeometry(const QWidget* window);

} // namespace platform
