/*
 * Hands the command line and the standard output and error streams to PdlRenderMain, and returns
 * its result as the exit status.
 */
#include <iostream>

#include "pdl_render.h"

int main(int argc, char** argv) { return morva::tools::PdlRenderMain(argc, argv, std::cout, std::cerr); }
