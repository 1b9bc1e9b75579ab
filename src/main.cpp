#include "app/program.hpp"

int main(int argc, char** argv) { return quorlix::app::runEntryPoint(argc, argv); }
