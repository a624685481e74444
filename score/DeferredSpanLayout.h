#pragma once
#include "score/ThreadScope.h"

// While one of these lives on a thread, pagination there leaves the spans' segments as they are. A
// change that paginates after each of many steps (one line after another) lays the spans out once, with
// a full pagination after its last step, instead of once a step.
using CDeferredSpanLayout = CThreadScope<struct DeferredSpanLayoutTag>;
