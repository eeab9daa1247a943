// The one entry through which a report goes out: check, archive, mail, Teams, combine.
#pragma once

#include "feedback/form.h"

namespace feedback {

json send(const json& payload);

}  // namespace feedback
