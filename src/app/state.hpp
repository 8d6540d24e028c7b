#pragma once
// The two process-wide state objects, registered at start-up.
#include "install/staging.hpp"
#include "release/last_check.hpp"
