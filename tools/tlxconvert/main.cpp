// tlxconvert: converts video files to TLX from the command line, through the batch converter.

#include "tlxconvert/ConvertRun.h"

int main(int argc, char** argv) { return tlx::runCommand(argc, argv); }
