// The feedback component linked into the program (the window program and the tests).
#include "lexo_app/methods/feedback_component.h"

namespace lexo {

const feedback::Entry& feedback_component() { return feedback::entry(); }

}  // namespace lexo
