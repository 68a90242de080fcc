/*
 * Runs the image-decoding entry point when the first argument names it; otherwise it starts the
 * shell.
 */
#include <cstring>

#include "shell/app_setup.hpp"
#include "webview/gtk/image.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], tovrin::webview::gtk::kDecodeImageArg) == 0) {
    return tovrin::webview::gtk::decode_image_main(argc, argv);
  }
  tovrin::shell::run(argc, argv);
}
