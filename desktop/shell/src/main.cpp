#include "shell/run.hpp"

int main(int argc, char** argv) { tovrin::shell::run(argc, argv); }
