#pragma once

// The application object: starts the main window and ends the process when it closes.
class CQuillmoteApp {
public:
    // Always FALSE: the main window's modal run is the program's whole life.
    int InitInstance();
};

extern CQuillmoteApp theApp;
