#include "shell/app_setup.hpp"

int main(int argc, char** argv) { tovrin::shell::run(argc, argv); }
