// velloran: the desktop program. The GUI thread runs Qt's event loop and the window service;
// the program thread runs the program initialiser and then the frame until the frame closes.
#include "shell/program.h"

int main(int argc, char** argv) { return velloran::runDesktop(argc, argv); }
