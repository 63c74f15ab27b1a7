/// Forwards to the foundation's OnceCell (kept for the column sources that still include this path).
#pragma once

#include "vexil-utils/once_cell.h"
