// The daily practice, each idea in a file of its own: the items (PracticeItem), each item's
// staircase (PracticeStaircase), the schedule and the session's plan (PracticeSchedule), the
// coaching (PracticeCoaching), the daily goal (PracticeGoal), and what all of them read from the
// record in one pass (PracticeDigest). Everything is derived from the record's rows alone:
// nothing else is kept between runs.
#pragma once

#include "exercise/PracticeCoaching.h"
#include "exercise/PracticeDigest.h"
#include "exercise/PracticeGoal.h"
#include "exercise/PracticeItem.h"
#include "exercise/PracticeSchedule.h"
#include "exercise/PracticeStaircase.h"
