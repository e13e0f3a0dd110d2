// marlune's entry point: the workbench of edit, compile and run.
#include "Workbench.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    marlune::workbench::Workbench workbench(argc > 0 ? argv[0] : "marlune");
    return workbench.main(std::move(arguments));
}
