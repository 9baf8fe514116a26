#include "fastsim/simulate_templates.h"
