// progsim: the programmer's host software on the simulated programmer. See
// progsim.h and job.h.
#include <iostream>

#include "progsim.h"

int main(int argc, char** argv) { return progsim::Main(argc, argv, std::cout, std::cerr); }
