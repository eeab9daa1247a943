// The study application: the window program, on the GTK/WebKitGTK host.
#include "host/gtk_host.h"
#include "lexo_app/startup/app.h"

int main(int argc, char** argv) {
  return lexo::app_main(std::vector<std::string>(argv + 1, argv + argc), host::make_gtk_host);
}
