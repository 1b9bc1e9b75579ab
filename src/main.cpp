#include "app/program.hpp"
#include "app/program_services.hpp"

int main(int argc, char** argv) {
  // The program's services live as long as main: every layer gets them from here.
  quorlix::app::ProgramServices services;
  return quorlix::app::runEntryPoint(argc, argv, services);
}
