// The plot's redraw benchmark (quillmote-bench --plot).
#pragma once

// Prints the redraw times of a full plot; false when samples were lost or a
// signal was not drawn. Needs a QApplication.
bool RunPlotBench(int redraws);
