#include "lexo_app/app.h"

int main(int argc, char** argv) {
  return lexo::app_main(std::vector<std::string>(argv + 1, argv + argc));
}
