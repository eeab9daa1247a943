// The feedback component: a self-contained report sender (mail, Teams, local archive).
#pragma once

#include "feedback/archive.h"
#include "feedback/form.h"
#include "feedback/report.h"
#include "feedback/settings.h"
#include "feedback/failure.h"
#include "feedback/message.h"
#include "feedback/mail.h"
#include "feedback/send.h"
#include "feedback/teams.h"
#include "feedback/capture.h"
